// xlstr driven by a sequence of operations decoded from the input, on two
// holders, beside a model of what each must hold: whether it has a text, its
// form and code page, and the text itself. The model converts its own text
// with the system's conversions whenever the holder must have converted, so
// the holder's shortcuts for ASCII texts are held to what the system gives.
// After every step each holder is checked: it holds the model's text, the
// terminator or count of its form lies inside the buffer (AddressSanitizer
// sees every byte read), counts keep to 255 and 32767, and a buffer handed out
// by DetachCounted or Detach is freed here by its new owner. An operation may
// be made to meet an allocation failure, after which an assignment leaves the
// holder empty and a conversion leaves its text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/platform.h"
#include "tests/host/alloc_hook.h"
#include "text/xlstr.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Narrow(xlstr::Form f) { return f == xlstr::Narrow || f == xlstr::NarrowCounted; }

template <typename Unit>
std::basic_string<Unit> UpToZero(const std::basic_string<Unit>& text) {
    return text.substr(0, text.find(Unit{0}));
}

// The system's conversions of a whole terminated text, as the holder is to
// make them; a refused conversion is the empty text.
std::u16string SystemWide(const std::string& text, std::uint32_t codePage) {
    const int units = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    if (units <= 0) return {};
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    if (MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(), units) <= 0) return {};
    return UpToZero(wide);
}

std::string SystemNarrow(const std::u16string& text, std::uint32_t codePage) {
    const int bytes = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(codePage, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr) <= 0) return {};
    return UpToZero(narrow);
}

struct Model {
    bool has = false;
    xlstr::Form form = xlstr::Narrow;
    std::uint32_t codePage = 0;
    // The text up to its first zero unit: bytes under codePage while the form
    // is narrow, UTF-16 units while it is wide; in the counted wide form, what
    // the count covers.
    std::string narrow;
    std::u16string wide;

    static Model Of(const std::string& text) { return {true, xlstr::Narrow, 0, UpToZero(text), {}}; }
    static Model Of(const std::u16string& text) { return {true, xlstr::Wide, 0, {}, UpToZero(text)}; }

    // Only ASCII characters, which read the same under every code page.
    bool Ascii() const {
        if (Narrow(form)) return std::all_of(narrow.begin(), narrow.end(), [](char c) { return (c & 0x80) == 0; });
        return std::all_of(wide.begin(), wide.end(), [](char16_t u) { return u < 0x80; });
    }
    // A narrow text read under its code page.
    void Widen() {
        if (!Narrow(form)) return;
        wide = SystemWide(narrow, codePage);
        narrow.clear();
        form = xlstr::Wide;
    }
    // A wide text encoded under the code page.
    void MakeNarrow() {
        if (Narrow(form)) return;
        narrow = SystemNarrow(wide, codePage);
        wide.clear();
        form = xlstr::Narrow;
    }
    // What CountedW makes: the text widened (a narrow one under its code page,
    // by SetCodePage or by ToWide), the count clamped, under CP_ACP.
    void CountWide() {
        Widen();
        if (wide.size() > xlstr::maxCountedWide) wide.resize(xlstr::maxCountedWide);
        form = xlstr::WideCounted;
        codePage = 0;
    }
    // The bytes DetachCounted hands over: a narrow text that is not ASCII is
    // read under its code page first, then every text is encoded under CP_ACP.
    std::string DetachedBytes() const {
        Model m = *this;
        if (m.codePage != 0 && !m.Ascii()) m.Widen();
        m.codePage = 0;
        m.MakeNarrow();
        return m.narrow;
    }
};

// A text of the input's choosing: its bytes, or a long run of one unit so
// that the clamps are reached from a short input. May hold zero units.
template <typename Unit>
std::basic_string<Unit> Text(FuzzedDataProvider& data) {
    if (data.ConsumeBool()) {
        std::basic_string<Unit> text;
        const std::size_t n = data.ConsumeIntegralInRange<std::size_t>(0, 64);
        for (std::size_t i = 0; i < n && data.remaining_bytes() > 0; ++i) text += data.ConsumeIntegral<Unit>();
        return text;
    }
    const std::size_t n = data.ConsumeIntegralInRange<std::size_t>(0, 70000);
    return std::basic_string<Unit>(n, data.ConsumeIntegral<Unit>());
}

// Reads every unit the form says the buffer has, and checks that they are
// the model's text; returns the text's length.
std::size_t Inspect(xlstr& s, const Model& m) {
    Check(s.HasText() == m.has);
    Check(s.GetCodePage() == m.codePage);
    if (!m.has) return 0;
    Check(s.GetForm() == m.form);
    switch (s.GetForm()) {
    case xlstr::Narrow: {
        const std::string text(s.ToNarrow());  // no change in this form
        Check(text == m.narrow);
        return text.size();
    }
    case xlstr::Wide: {
        const std::u16string text(s.ToWide());
        Check(text == m.wide);
        return text.size();
    }
    case xlstr::NarrowCounted: {
        const char* p = s.ToNarrow();
        const std::size_t n = static_cast<unsigned char>(p[0]);
        Check(std::string(p + 1, n) == m.narrow.substr(0, n));
        return n;
    }
    case xlstr::WideCounted: {
        const char16_t* p = s.ToWide();
        Check(p[0] <= xlstr::maxCountedWide);
        Check(std::u16string(p + 1, p[0]) == m.wide);
        return p[0];
    }
    }
    Check(false);
    return 0;
}

// Runs one operation on a holder, its n-th allocation failing (0: none);
// true when it ran out of memory. Only the operation is armed, not the
// checks around it.
template <typename Operation>
bool RanOutOfMemory(long failAt, Operation operation) {
    allochook::Armed hook(failAt);
    try {
        operation();
    } catch (const std::bad_alloc&) {
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    xlstr holders[2];
    Model models[2];
    while (data.remaining_bytes() > 0) {
        const int which = data.ConsumeBool() ? 1 : 0;
        xlstr& s = holders[which];
        Model& m = models[which];
        const int op = data.ConsumeIntegralInRange(0, 14);
        const long failing = data.ConsumeIntegralInRange(0, 7) == 0 ? data.ConsumeIntegralInRange(1, 3) : 0;
        const Model before = m;
        bool assignment = false;
        bool threw = false;
        switch (op) {
        case 0: {  // Assign, a text or null
            const bool null = data.ConsumeIntegralInRange(0, 5) == 0;
            const std::string text = Text<char>(data);
            assignment = true;
            threw = RanOutOfMemory(failing, [&] { s.Assign(null ? nullptr : text.c_str()); });
            m = null ? Model{} : Model::Of(text);
            break;
        }
        case 1: {
            const bool null = data.ConsumeIntegralInRange(0, 5) == 0;
            const std::u16string text = Text<char16_t>(data);
            assignment = true;
            threw = RanOutOfMemory(failing, [&] { s.AssignW(null ? nullptr : text.c_str()); });
            m = null ? Model{} : Model::Of(text);
            break;
        }
        case 2: {  // AssignCounted: the count byte, then exactly that many bytes
            std::string text = Text<char>(data);
            text.resize(std::min<std::size_t>(text.size(), 255));
            const bool null = data.ConsumeIntegralInRange(0, 5) == 0;
            const std::string counted = static_cast<char>(text.size()) + text;
            assignment = true;
            threw = RanOutOfMemory(failing, [&] { s.AssignCounted(null ? nullptr : counted.data()); });
            m = null ? Model{} : Model::Of(text);
            break;
        }
        case 3: {
            std::u16string text = Text<char16_t>(data);
            text.resize(std::min<std::size_t>(text.size(), 65535));
            const bool null = data.ConsumeIntegralInRange(0, 5) == 0;
            const std::u16string counted = static_cast<char16_t>(text.size()) + text;
            assignment = true;
            threw = RanOutOfMemory(failing, [&] { s.AssignCountedW(null ? nullptr : counted.data()); });
            m = null ? Model{} : Model::Of(text);
            break;
        }
        case 4: {  // copy-assignment from the other holder, or from itself
            const int from = data.ConsumeBool() ? which : 1 - which;
            assignment = from != which;
            threw = RanOutOfMemory(failing, [&] { s = holders[from]; });
            if (from != which) {
                m = models[from];
                m.codePage = 0;
            }
            break;
        }
        case 5: {  // copy construction: the same text, code page 0, the original untouched
            Model copyModel = m;
            copyModel.codePage = 0;
            threw = RanOutOfMemory(failing, [&] {
                xlstr copy(s);
                const allochook::Paused checking;  // only the copy is armed
                Inspect(copy, copyModel);
            });
            break;
        }
        case 6: {
            const std::uint32_t cp = data.ConsumeBool() ? 65001 : 0;
            // A terminated narrow text of ASCII bytes is the same under both
            // code pages and stays as it is; any other narrow text is widened
            // under the code page it was held under.
            const bool widens = cp != m.codePage && m.has && Narrow(m.form) && !(m.form == xlstr::Narrow && m.Ascii());
            threw = RanOutOfMemory(failing, [&] { s.SetCodePage(cp); });
            if (widens) m.Widen();
            m.codePage = cp;
            break;
        }
        case 7:
            threw = RanOutOfMemory(failing, [&] { Check((s.ToNarrow() != nullptr) == m.has); });
            m.MakeNarrow();
            break;
        case 8:
            threw = RanOutOfMemory(failing, [&] { Check((s.ToWide() != nullptr) == m.has); });
            m.Widen();
            break;
        case 9:
            threw = RanOutOfMemory(failing, [&] { Check((s.NarrowText() != nullptr) == m.has); });
            m.MakeNarrow();
            m.form = xlstr::Narrow;
            break;
        case 10:
            threw = RanOutOfMemory(failing, [&] { Check((s.WideText() != nullptr) == m.has); });
            m.Widen();
            m.form = xlstr::Wide;
            break;
        case 11: {
            Model counted = m;
            counted.CountWide();
            const char16_t* text = nullptr;
            threw = RanOutOfMemory(failing, [&] { text = s.CountedW(); });
            if (!threw) {
                Check((text != nullptr) == m.has);
                if (m.has) Check(text[0] == counted.wide.size());
            }
            m = counted;
            break;
        }
        case 12: {  // DetachCounted: the new owner reads every byte and frees them
            const std::string expected = m.DetachedBytes();
            char* detached = nullptr;
            threw = RanOutOfMemory(failing, [&] { detached = s.DetachCounted(); });
            if (!threw) {
                Check((detached != nullptr) == m.has);
                if (detached != nullptr) {
                    // The count is clamped; all the bytes stay behind it.
                    Check(static_cast<unsigned char>(detached[0]) ==
                          std::min<std::size_t>(expected.size(), xlstr::maxCountedNarrow));
                    Check(std::string(detached + 1, expected.size()) == expected);
                }
                ::operator delete(detached);
                m = Model{};
            }
            break;
        }
        case 13: {  // Detach: the new owner frees the buffer whatever its form
            void* detached = s.Detach();
            Check((detached != nullptr) == m.has);
            ::operator delete(detached);
            m.has = false;
            break;
        }
        default: {  // through the counted wide form and back: the same units
            const char16_t* counted = nullptr;
            threw = RanOutOfMemory(failing, [&] { counted = s.CountedW(); });
            m.CountWide();
            if (!threw && m.has) {
                const std::u16string seen(counted + 1, counted[0]);
                Check(seen == m.wide);
                Check(std::u16string(s.WideText()) == UpToZero(seen));
                m.form = xlstr::Wide;
            }
            break;
        }
        }
        if (threw) {
            Check(failing != 0);
            if (assignment) {
                // An assignment has let its old text go first: the holder is empty.
                Check(!s.HasText() && s.GetCodePage() == 0);
                m = Model{};
            } else {
                // A conversion keeps the text: made uncounted in place, or
                // widened by a step that succeeded before the one that failed
                // (under the code page it was held under); no narrowing is
                // complete before a failure. The code page may have been reset
                // on the way.
                Check(s.HasText() == before.has);
                m = before;
                if (m.has) {
                    const xlstr::Form now = s.GetForm();
                    if (!Narrow(now)) m.Widen();
                    Check(Narrow(now) == Narrow(m.form));
                    m.form = now;
                }
                Check(s.GetCodePage() == before.codePage || s.GetCodePage() == 0);
                m.codePage = s.GetCodePage();
            }
        }
        for (int i = 0; i < 2; ++i) {
            const std::size_t length = Inspect(holders[i], models[i]);
            if (models[i].has && models[i].form == xlstr::NarrowCounted) Check(length <= xlstr::maxCountedNarrow);
        }
    }
    return 0;
}
