#include "addin/addin.h"

#include <utility>

#include "addin/module.h"
#include "addin/registfuncs.h"
#include "xlapi/boundary.h"
#include "xlapi/callbacks.h"
#include "xlapi/xloperm.h"

namespace {

// The Add-in Manager's question in either generation: the title for an action
// that the host coerces to the integer 1, #VALUE! for anything else.
template <typename Oper>
void AddInManagerAnswer(const Oper* action, xloperm& answer) {
    xlstr title;
    title.AssignW(ModuleTitle());
    const xloperm actionCopy(action);
    xloperm coerced(answer.width);
    answer.SetInt(xltypeInt);  // the type to coerce to
    ExcelCall(coerced, xlCoerce, 2, &actionCopy, &std::as_const(answer));
    const auto* number = static_cast<const Oper*>(coerced.value);
    if ((coerced.Type() & xltypeMask) == xltypeInt && number->val.w == 1)
        answer.SetStr(title);
    else
        answer.SetErr(xlerrValue);
}

}  // namespace

int DoFunctionTable(std::int32_t action) {
    const std::span<RegistFuncs> table = ModuleFunctionTable();
    if (action != 0 && action != 1) return 0;
    int result = 0;
    for (const RegistFuncs& record : table) {
        const int code = action == 0 ? record.Register() : record.Unregister();
        if (code != 0) result = code;
    }
    return result;
}

extern "C" {

int __cdecl xlAutoOpen() {
    try {
        HostVersion();
        DoFunctionTable(0);
    } catch (...) {
        // Out of memory while registering: the add-in opens without its
        // functions rather than taking the host down.
    }
    return 1;
}

int __cdecl xlAutoClose() {
    try {
        DoFunctionTable(1);
    } catch (...) {
    }
    return 1;
}

LPXLOPER __cdecl xlAddInManagerInfo(LPXLOPER action) {
    try {
        xloperm answer(0);
        AddInManagerAnswer(action, answer);
        return answer.ReturnCopy();
    } catch (...) {
        return StaticValueError();
    }
}

LPXLOPER12 __cdecl xlAddInManagerInfo12(LPXLOPER12 action) {
    try {
        xloperm answer(1);
        AddInManagerAnswer(action, answer);
        return answer.ReturnCopy12();
    } catch (...) {
        return StaticValueError12();
    }
}

}
