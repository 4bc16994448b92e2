// KestrovaSHA256.xll's four SHA-256 functions and its title. Each record
// registers an empty argument help after its real one, so the Function
// Wizard shows the real help whole; the helps therefore end without a blank.
#include "addin/module.h"
#include "addin/registfuncs.h"

namespace {

using Empty = RegistFuncs::EmptyHelpAfterLast;

constexpr char16_t kTextArgument[] = u"文字列";
constexpr char16_t kTextArgumentHelp[] =
    u"SHA-256ハッシュ化したい文字列・数値・セルを指定します。指定が無い場合は長さゼロの文字列として処理します。";

}  // namespace

std::span<RegistFuncs> ModuleFunctionTable() {
    static RegistFuncs table[] = {
        RegistFuncs(Empty{}, u"DIGEST", u"MBSTR2SHA256", u"sha256_from_mb_string4", u"sha256_from_mb_string12", u"RC",
                    u"UC%$", u"指定した文字列をMultiByte文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。",
                    kTextArgument, kTextArgumentHelp),
        RegistFuncs(Empty{}, u"DIGEST", u"WCSTR2SHA256", u"sha256_from_wc_string4", u"sha256_from_wc_string12", u"RC",
                    u"UC%$", u"指定した文字列をWideChar(UTF-16LE)文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。",
                    kTextArgument, kTextArgumentHelp),
        RegistFuncs(Empty{}, u"DIGEST", u"MBSTR2SHA256UTF8", u"sha256_from_utf8_string4", u"sha256_from_utf8_string12",
                    u"RC", u"UC%$", u"指定した文字列をUTF-8文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。",
                    kTextArgument, kTextArgumentHelp),
        RegistFuncs(Empty{}, u"DIGEST", u"FILE2SHA256", u"sha256_from_file4", u"sha256_from_file12", u"RC", u"UC%$",
                    u"指定したファイル内容のSHA-256ハッシュ値を文字列として返します。", u"ファイル名",
                    u"SHA-256ハッシュ化したいファイルをフルパス指定します。指定したファイルを読み取れないときはエラーになります。必須です。"),
    };
    return table;
}

const char16_t* ModuleTitle() { return u"拡張関数(KestrovaSHA256.xll)"; }
