#include "platform/device_path.h"

namespace {

// The text from `from` on. Every position passed here is within the text, so
// substr's range check would only bring the library's exception and string
// machinery into the module.
std::u16string_view After(std::u16string_view text, std::size_t from) {
    text.remove_prefix(from);
    return text;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// ASCII case-insensitive equality with an upper-case ASCII word.
bool SameWord(std::u16string_view text, std::u16string_view upperWord) {
    if (text.size() != upperWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != upperWord[i]) return false;
    return true;
}

// The path's first component, up to the next separator or the end.
std::u16string_view FirstComponent(std::u16string_view path) {
    std::size_t end = 0;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    return std::u16string_view(path.data(), end);
}

// After the two leading separators of a UNC path: "server\share\...". The
// redirector reaches a server's named pipes and mailslots through these share
// names (IPC$ is the share that carries them), never a folder.
bool IsPipeShare(std::u16string_view afterSlashes) {
    const std::u16string_view server = FirstComponent(afterSlashes);
    if (server.size() == afterSlashes.size()) return false;
    const std::u16string_view share = FirstComponent(After(afterSlashes, server.size() + 1));
    return SameWord(share, u"PIPE") || SameWord(share, u"MAILSLOT") || SameWord(share, u"IPC$");
}

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// After \\?\ or \??\: the object namespace. Only a drive's root onwards
// ("C:\...") and a UNC path ("UNC\server\share\...") name files there.
bool IsObjectNamespaceDevice(std::u16string_view rest) {
    if (rest.size() >= 3 && IsDriveLetter(rest[0]) && rest[1] == u':' && IsSeparator(rest[2])) return false;
    if (rest.size() >= 4 && SameWord(std::u16string_view(rest.data(), 3), u"UNC") && IsSeparator(rest[3]))
        return IsPipeShare(After(rest, 4));
    return true;
}

}  // namespace

bool IsDevicePath(std::u16string_view path) {
    if (SameWord(path, u"CONIN$") || SameWord(path, u"CONOUT$")) return true;
    if (path.size() >= 4 && IsSeparator(path[3])) {
        // \\.\ and \\?\, and \??\ (the object namespace's own spelling).
        const bool twoSeparators = IsSeparator(path[0]) && IsSeparator(path[1]);
        if (twoSeparators && path[2] == u'.') return true;
        if ((twoSeparators && path[2] == u'?') || (IsSeparator(path[0]) && path[1] == u'?' && path[2] == u'?'))
            return IsObjectNamespaceDevice(After(path, 4));
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return IsPipeShare(After(path, 2));
    return false;
}
