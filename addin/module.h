// What each add-in module supplies to the entry points that all modules share
// (addin/addin.cpp): its function table and its title for the Add-in
// Manager. A module links exactly one definition of both, in a file of its
// own; the entry points, the registration record and the host layers are the
// same objects in every module.
#pragma once

#include <span>

class RegistFuncs;

// The module's function table, in registration order: built on the first
// call and destroyed at process exit, last record first. If building fails
// part-way, the records already built are destroyed and the next call builds
// the table again.
std::span<RegistFuncs> ModuleFunctionTable();

// The title the Add-in Manager lists the module under.
const char16_t* ModuleTitle();
