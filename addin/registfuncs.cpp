/*
 * Builds and uses the registration records. A constructor copies the texts and collects one
 * argument help per counted argument from its variadic tail. Register lays the record out as
 * xlfRegister's argument array for the host's version, and Unregister passes the name alone to
 * xlfSetName. Register also needs the module's path, which ModuleName asks the host for and caches
 * in a function-local static; until an answer has been stored the cache stays empty and each call
 * asks again.
 */
#include "addin/registfuncs.h"

#include <cstdarg>
#include <utility>

#include "xlapi/callbacks.h"
#include "xlapi/first_use.h"
#include "xlapi/xloperm.h"

namespace {

// Slots 0 to 9 hold module, procedure, type, function, argument text, macro type, category,
// shortcut, help topic and function help, so the argument helps start here.
constexpr int kFirstArgumentHelp = 10;

std::uint32_t CountArguments(const char16_t* argumentText) {
    if (argumentText == nullptr || argumentText[0] == 0) return 0;
    std::uint32_t count = 1;
    // One more than the commas: u"a,b" gives 2, u"x" gives 1.
    for (const char16_t* c = argumentText; *c != 0; ++c) count += *c == u',';
    return count;
}

// Ends the list when the constructor leaves, including when Build throws part-way, so every
// va_start is paired with va_end.
struct VaListEnd {
    va_list& list;
    ~VaListEnd() { va_end(list); }
};

// The host reads a string at every text position, so a text that is absent
// (a module path the host did not give, a null help) goes as the empty string.
const xlstr& OrEmpty(const xlstr& text) {
    // Built once on first use; the references OrEmpty returns into it stay valid until exit.
    static const xlstr empty = [] {
        xlstr e;
        e.AssignW(u"");
        return e;
    }();
    return text.HasText() ? text : empty;
}

// Asks the host for the module's path and, on success, stores it in `cache`.
// The host's answer is given back whatever happens after the call succeeded.
template <typename Oper, int (*Call)(int, Oper*, int, ...)>
int QueryModuleName(xlstr& cache) {
    Oper answer{};
    answer.xltype = xltypeNil;
    const int code = Call(xlGetName, &answer, 0);
    if (code != xlretSuccess) return code;
    // xlFree is due only after a successful xlGetName; the guard frees the host's string even if
    // copying it into the cache throws.
    struct GiveBack {
        Oper* answer;
        ~GiveBack() { Call(xlFree, nullptr, 1, answer); }
    } giveBack{&answer};
    // The text is copied into memory of our own before the guard hands the host's string back.
    const xloperm holder(&answer);
    const xlstr text(holder);
    cache = text;
    return xlretSuccess;
}

}  // namespace

RegistFuncs::RegistFuncs(const char16_t* category, const char16_t* functionText, const char16_t* procedure4,
                         const char16_t* procedure12, const char16_t* typeText4, const char16_t* typeText12,
                         const char16_t* functionHelp, const char16_t* argumentText, ...) {
    va_list helps;
    va_start(helps, argumentText);
    VaListEnd end{helps};
    Build(category, functionText, procedure4, procedure12, typeText4, typeText12, functionHelp, argumentText, helps);
}

// Only the flag differs; it changes nothing but the help count in Register.
RegistFuncs::RegistFuncs(EmptyHelpAfterLast, const char16_t* category, const char16_t* functionText,
                         const char16_t* procedure4, const char16_t* procedure12, const char16_t* typeText4,
                         const char16_t* typeText12, const char16_t* functionHelp, const char16_t* argumentText, ...)
    : emptyHelpAfterLast(true) {
    va_list helps;
    va_start(helps, argumentText);
    VaListEnd end{helps};
    Build(category, functionText, procedure4, procedure12, typeText4, typeText12, functionHelp, argumentText, helps);
}

void RegistFuncs::Build(const char16_t* category, const char16_t* functionText, const char16_t* procedure4,
                        const char16_t* procedure12, const char16_t* typeText4, const char16_t* typeText12,
                        const char16_t* functionHelp, const char16_t* argumentText, std::va_list& helps) {
    this->category.AssignW(category);
    this->functionText.AssignW(functionText);
    this->procedure4.AssignW(procedure4);
    this->procedure12.AssignW(procedure12);
    this->typeText4.AssignW(typeText4);
    this->typeText12.AssignW(typeText12);
    this->functionHelp.AssignW(functionHelp);
    this->argumentText.AssignW(argumentText);
    withHelp = true;
    argumentCount = CountArguments(argumentText);
    if (argumentCount == 0) return;
    // va_arg reads exactly argumentCount pointers, so the caller must pass that many after
    // argumentText.
    argumentHelp.reset(new xlstr[argumentCount]);
    for (std::uint32_t i = 0; i < argumentCount; ++i) argumentHelp[i].AssignW(va_arg(helps, const char16_t*));
}

RegistFuncs::~RegistFuncs() = default;

int RegistFuncs::Register() const {
    // Hosts from version 12 get the procedure12 and typeText12 pair; older hosts get the 4 pair.
    const bool wide = HostVersion() >= 12;
    xloperm result;
    xloperm args[kMaxExcel12Args];
    args[0].SetStr(OrEmpty(ModuleName()));
    args[1].SetStr(OrEmpty(wide ? procedure12 : procedure4));
    args[2].SetStr(OrEmpty(wide ? typeText12 : typeText4));
    args[3].SetStr(OrEmpty(functionText));
    args[4].SetStr(withHelp ? OrEmpty(argumentText) : OrEmpty(xlstr()));
    // Macro type 1 registers a worksheet function.
    args[5].SetInt(1);
    args[6].SetStr(OrEmpty(category));
    // Positions 7 and 8 (shortcut text, help topic) stay without value: null.
    int count = 7;
    if (withHelp) {
        args[9].SetStr(OrEmpty(functionHelp));
        // The real helps, then the empty one where the record asks for it.
        const std::uint32_t helps = argumentCount + (emptyHelpAfterLast ? 1 : 0);
        for (std::uint32_t i = 0; i < helps && kFirstArgumentHelp + i < kMaxExcel12Args; ++i)
            args[kFirstArgumentHelp + i].SetStr(i < argumentCount ? OrEmpty(argumentHelp[i]) : OrEmpty(xlstr()));
        // One argument with emptyHelpAfterLast gives helps 2 and count 12: slot 10 holds the real
        // help and slot 11 the empty one; without the flag, count is 11.
        count = kFirstArgumentHelp + static_cast<int>(helps);
    }
    return ExcelRegister(result, count, args);
}

int RegistFuncs::Unregister() const {
    xloperm result;
    xloperm name;
    name.SetStr(OrEmpty(functionText));
    return ExcelCall(result, xlfSetName, 1, &std::as_const(name));
}

namespace {

// Built at first use, which registers its destructor for unload.
xlstr& ModuleNameCache() {
    static xlstr cache;
    return cache;
}

}  // namespace

// Returns a copy. A failed query leaves the cache empty, so the next call asks the host again.
xlstr ModuleName() {
    xlstr& cache = ModuleNameCache();
    if (!cache.HasText()) {
        if (HostVersion() >= 12)
            QueryModuleName<XLOPER12, Excel12>(cache);
        else
            QueryModuleName<XLOPER, Excel4>(cache);
    }
    return cache;
}

#if defined(KESTROVA_TEST_HOOKS)
// Empties the cache so that the next ModuleName asks the host again.
void ResetModuleNameCache() { ModuleNameCache() = xlstr(); }
#endif
