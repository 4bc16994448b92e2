/*
 * Gives the text of each message that stops the installation, in Japanese when the flag is set and
 * in English otherwise. Each message says why Setup stopped, what the user should do next, and
 * that nothing was installed or changed.
 */
#include "installer/action/messages.h"

namespace setup {

std::u16string_view TextOf(Message message, bool japanese) {
    switch (message) {
        // Adjacent literals join into one text. The English ones carry the space at each break,
        // while the Japanese ones need none.
        case Message::ExcelRunning:
            return japanese ? u"Excel が実行中のため、Kestrova のセットアップを続行できません。Excel は終了するときに"
                              u"アドインの一覧を書き換えます。Excel のウィンドウをすべて閉じてから、もう一度実行して"
                              u"ください。何も変更されていません。"
                            : u"Kestrova Setup cannot continue while Excel is running: Excel rewrites its list of "
                              u"add-ins when it closes. Close every Excel window, then run Setup again. Nothing has "
                              u"been changed.";
        // Points to EXCELBITNESS on msiexec's command line, the only input DecideWidth uses when
        // no width is detected.
        case Message::WidthUnknown:
            return japanese ? u"この PC に Excel が見つからないため、32 ビット版と 64 ビット版のどちらのアドインを"
                              u"登録するかを判断できません。Kestrova はインストールされていません。先に Excel を"
                              u"インストールしてください。Excel を後からインストールする場合は、プロパティ "
                              u"EXCELBITNESS=x64（64 ビット版 Excel）または EXCELBITNESS=x86（32 ビット版 Excel）を"
                              u"指定して msiexec でインストールしてください。"
                            : u"Kestrova was not installed: no Excel was found on this PC, so Setup cannot tell "
                              u"whether to register the add-ins for 32-bit or 64-bit Excel. Install Excel first. To "
                              u"install before Excel, run msiexec with the property EXCELBITNESS=x64 (64-bit Excel) "
                              u"or EXCELBITNESS=x86 (32-bit Excel).";
        // Says no Excel was found, so it fits the case where nothing was detected and the property
        // named no width; when a width is detected, the property is ignored instead.
        case Message::PropertyInvalid:
            return japanese ? u"プロパティ EXCELBITNESS の値が正しくありません。x64（64 ビット版 Excel）または x86"
                              u"（32 ビット版 Excel）を指定してください。この PC には Excel が見つからないため、"
                              u"Kestrova はインストールされていません。"
                            : u"The property EXCELBITNESS must be x64 (64-bit Excel) or x86 (32-bit Excel). No Excel "
                              u"was found on this PC to decide instead, so Kestrova was not installed.";
    }
    // Reached only by a value outside the listed cases, since each case returns.
    return u"";
}

}  // namespace setup
