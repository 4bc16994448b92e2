// Kestrova.xll's four MD5 functions and its title.
#include "addin/module.h"
#include "addin/registfuncs.h"

namespace {

// Argument name and help shared by the three text records; the file record passes its own pair.
constexpr char16_t kTextArgument[] = u"文字列";
constexpr char16_t kTextArgumentHelp[] =
    u"MD5ハッシュ化したい文字列・数値・セルを指定します。指定が無い場合は長さゼロの文字列として処理します。 ";

}  // namespace

// The table is a function-local static array, so it is built once on the first call; if a
// constructor throws, the static stays unbuilt and the next call tries again.
std::span<RegistFuncs> ModuleFunctionTable() {
    // Each record gives category, worksheet name, the two procedure names, the two type texts, the
    // function help and the argument text. Every argument text here has no comma, so
    // CountArguments gives 1 and each constructor reads exactly one help after it.
    static RegistFuncs table[] = {
        RegistFuncs(u"DIGEST", u"MBSTR2MD5", u"md5_from_mb_string4", u"md5_from_mb_string12", u"RC", u"UC%$",
                    u"指定した文字列をMultiByte文字列にしてMD5ハッシュ値を計算し、文字列として返します。",
                    kTextArgument, kTextArgumentHelp),
        RegistFuncs(u"DIGEST", u"WCSTR2MD5", u"md5_from_wc_string4", u"md5_from_wc_string12", u"RC", u"UC%$",
                    u"指定した文字列をWideChar(UTF-16LE)文字列にしてMD5ハッシュ値を計算し、文字列として返します。",
                    kTextArgument, kTextArgumentHelp),
        RegistFuncs(u"DIGEST", u"MBSTR2MD5UTF8", u"md5_from_utf8_string4", u"md5_from_utf8_string12", u"RC",
                    u"UC%$", u"指定した文字列をUTF-8文字列にしてMD5ハッシュ値を計算し、文字列として返します。",
                    kTextArgument, kTextArgumentHelp),
        RegistFuncs(u"DIGEST", u"FILE2MD5", u"md5_from_file4", u"md5_from_file12", u"RC", u"UC%$",
                    u"指定したファイル内容のMD5ハッシュ値を文字列として返します。", u"ファイル名",
                    u"MD5ハッシュ化したいファイルをフルパス指定します。指定したファイルを開けないときはエラーになります。必須です。 "),
    };
    return table;
}

// A string literal, so the pointer stays valid for the whole process.
const char16_t* ModuleTitle() { return u"拡張関数(Kestrova.xll)"; }
