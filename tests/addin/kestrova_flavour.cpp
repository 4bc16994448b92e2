// Kestrova.xll as the tests expect it.
#include "digest/md5_choice.h"
#include "functions/worksheet.h"
#include "tests/addin/flavour.h"
#include "tests/common/oracle.h"

namespace {

// Argument help shared by the three text functions' rows; its trailing space is part of the text
// the registration tests expect the host to receive.
const char16_t kTextHelp[] =
    u"MD5ハッシュ化したい文字列・数値・セルを指定します。指定が無い場合は長さゼロの文字列として処理します。 ";

}  // namespace

// Describes the module for the shared add-in tests: its title, one row per worksheet function with
// its name, the XLOPER and XLOPER12 procedure names and pointers, argument text and helps, then a
// digest oracle and hooks that reset and check the transform choice.
const flavour::Module& flavour::Under() {
    static const Module module{
        u"拡張関数(Kestrova.xll)",
        {{
            {u"MBSTR2MD5", u"md5_from_mb_string4", u"md5_from_mb_string12", u"文字列",
             u"指定した文字列をMultiByte文字列にしてMD5ハッシュ値を計算し、文字列として返します。", kTextHelp,
             md5_from_mb_string4, md5_from_mb_string12},
            {u"WCSTR2MD5", u"md5_from_wc_string4", u"md5_from_wc_string12", u"文字列",
             u"指定した文字列をWideChar(UTF-16LE)文字列にしてMD5ハッシュ値を計算し、文字列として返します。", kTextHelp,
             md5_from_wc_string4, md5_from_wc_string12},
            {u"MBSTR2MD5UTF8", u"md5_from_utf8_string4", u"md5_from_utf8_string12", u"文字列",
             u"指定した文字列をUTF-8文字列にしてMD5ハッシュ値を計算し、文字列として返します。", kTextHelp,
             md5_from_utf8_string4, md5_from_utf8_string12},
            {u"FILE2MD5", u"md5_from_file4", u"md5_from_file12", u"ファイル名",
             u"指定したファイル内容のMD5ハッシュ値を文字列として返します。",
             u"MD5ハッシュ化したいファイルをフルパス指定します。指定したファイルを開けないときはエラーになります。必須です。 ",
             md5_from_file4, md5_from_file12},
        }},
        false,
        32,
        [](std::string_view bytes) { return OracleMd5Hex(bytes); },
        ResetMD5TransformChoice,
        [] { return MD5Transforms::Runs(MD5Transforms::Chosen(), ReadCpuVectorSupport()); },
    };
    return module;
}
