// The add-in module under test. The same tests run on every module: each
// addin test executable links one flavour (tests/addin/*_flavour.cpp) beside
// that module's function table and procedures. A flavour states what the
// module must be, written out here independently of the module's sources, and
// brings its digest from OpenSSL.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "xlapi/xltypes.h"

namespace flavour {

// One worksheet function: its registration texts and its two procedures.
struct Function {
    const char16_t* name;
    const char16_t* procedure4;
    const char16_t* procedure12;
    const char16_t* argument;
    const char16_t* help;
    const char16_t* argumentHelp;
    LPXLOPER(__cdecl* call4)(const char*);
    LPXLOPER12(__cdecl* call12)(const XCHAR*);
};

struct Module {
    std::u16string title;  // in the Add-in Manager
    // In table order: the text as multi-byte, wide and UTF-8, then the file.
    std::array<Function, 4> functions;
    // An empty argument help after the last real one (one argument more to
    // xlfRegister).
    bool emptyHelpAfterLast;
    std::size_t hexDigits;
    // The lowercase hex of the module's digest of the bytes, from OpenSSL.
    std::string (*oracle)(std::string_view bytes);
    // The module's choice of block transform (digest/transform_choice.h):
    // forgets it, as a fresh load has none; and says whether the transform
    // kept is one this processor runs.
    void (*forgetTransformChoice)();
    bool (*keptTransformRuns)();

    const Function& MultiByte() const { return functions[0]; }
    const Function& WideChar() const { return functions[1]; }
    const Function& Utf8() const { return functions[2]; }
    const Function& File() const { return functions[3]; }
    std::string Oracle(std::u16string_view units) const {
        return oracle({reinterpret_cast<const char*>(units.data()), units.size() * 2});
    }
};

// The module this executable tests.
const Module& Under();

}  // namespace flavour
