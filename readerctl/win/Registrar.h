// A small registrar for the control's registration script (resource 103 of
// type REGISTRY), in the usual script form:
//
//   HKCR
//   {
//       Name = s 'default value'
//       {
//           val ValueName = s 'text'
//           ForceRemove Sub = s 'text'      (deleted first, removed on unregistration)
//           NoRemove Kept { ... }           (kept on unregistration; children handled)
//       }
//   }
//
// Names and values are bare words or text in single quotes ('' is a quote);
// only text values (s) exist. %MODULE% is replaced before parsing.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <windows.h>

namespace gb::rovex {

struct ScriptKey
{
    enum class Flag { None, NoRemove, ForceRemove };
    Flag flag = Flag::None;
    std::wstring name;
    bool hasDefault = false;
    std::wstring defaultValue;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    std::vector<ScriptKey> children;
};

// The root keys of `script` (only HKCR is accepted); false with `error` set
// on a syntax fault.
bool ParseRegistryScript(const std::wstring &script, std::vector<ScriptKey> *keys,
                         std::wstring *error);

// Applies the script: with `add` creates its keys and values, otherwise
// removes them again. Returns the first failing registry error.
HRESULT RunRegistryScript(const std::wstring &script, bool add);

} // namespace gb::rovex
