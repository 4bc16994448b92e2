// KestrovaSHA256.xll as the tests expect it.
#include "digest/sha256_choice.h"
#include "sha256addin/worksheet.h"
#include "tests/addin/flavour.h"
#include "tests/common/oracle.h"

namespace {

// Argument help shared by the three text functions' rows, with no trailing space; the registration
// tests compare it to the host's copy character for character.
const char16_t kTextHelp[] = u"SHA-256ハッシュ化したい文字列・数値・セルを指定します。指定が無い場合は長さゼロの文字列として処理します。";

}  // namespace

// The same description for the SHA-256 module: four rows in the order multibyte, wide, UTF-8 and
// file, the SHA-256 oracle for checking results, and hooks that reset the SHA-256 transform choice
// and check that the chosen transform runs on this processor.
const flavour::Module& flavour::Under() {
    // Built on the first call and shared by every later one.
    static const Module module{
        u"拡張関数(KestrovaSHA256.xll)",
        {{
            {u"MBSTR2SHA256", u"sha256_from_mb_string4", u"sha256_from_mb_string12", u"文字列",
             u"指定した文字列をMultiByte文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。", kTextHelp,
             sha256_from_mb_string4, sha256_from_mb_string12},
            {u"WCSTR2SHA256", u"sha256_from_wc_string4", u"sha256_from_wc_string12", u"文字列",
             u"指定した文字列をWideChar(UTF-16LE)文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。", kTextHelp,
             sha256_from_wc_string4, sha256_from_wc_string12},
            {u"MBSTR2SHA256UTF8", u"sha256_from_utf8_string4", u"sha256_from_utf8_string12", u"文字列",
             u"指定した文字列をUTF-8文字列にしてSHA-256ハッシュ値を計算し、文字列として返します。", kTextHelp,
             sha256_from_utf8_string4, sha256_from_utf8_string12},
            {u"FILE2SHA256", u"sha256_from_file4", u"sha256_from_file12", u"ファイル名",
             u"指定したファイル内容のSHA-256ハッシュ値を文字列として返します。",
             u"SHA-256ハッシュ化したいファイルをフルパス指定します。指定したファイルを読み取れないときはエラーになります。必須です。",
             sha256_from_file4, sha256_from_file12},
        }},
        true,
        64,
        [](std::string_view bytes) { return OracleSha256Hex(bytes); },
        ResetSHA256TransformChoice,
        [] { return SHA256Transforms::Runs(SHA256Transforms::Chosen(), ReadCpuVectorSupport()); },
    };
    return module;
}
