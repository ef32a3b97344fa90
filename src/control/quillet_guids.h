// The fixed identifiers of the deployment: type library, interfaces and classes.
#pragma once

#include <windows.h>

namespace quillet {

// Library QUILLETLib 3.0; these values are also written in quillet.idl.
inline constexpr GUID kQuilletLibId = {
    0xD731D378, 0xC29C, 0x4567, {0xBB, 0x20, 0x83, 0x96, 0x29, 0x8A, 0x2F, 0xA0}};
// Dispatch interface _DQuillet.
inline constexpr GUID kDQuilletIid = {
    0x8151B28B, 0x3646, 0x416A, {0x8F, 0x55, 0x37, 0x66, 0xD2, 0xD6, 0xF0, 0x6A}};
// Event interface _DQuilletEvents.
inline constexpr GUID kDQuilletEventsIid = {
    0xB8B8047C, 0x0BD9, 0x4961, {0x9B, 0x10, 0x51, 0x67, 0x82, 0x94, 0xD0, 0x5F}};
// Class Quillet, the control.
inline constexpr GUID kQuilletClsid = {
    0x1A7DA1D5, 0x2EFD, 0x410C, {0xA6, 0x5A, 0xB6, 0xE0, 0xCB, 0xEA, 0xA1, 0x5E}};
// The control's property page.
inline constexpr GUID kQuilletPropPageClsid = {
    0xC3315CE6, 0x7ED9, 0x4299, {0xB4, 0x09, 0x97, 0x16, 0xFC, 0x99, 0xA6, 0x93}};

inline constexpr WORD kQuilletLibMajor = 3;
inline constexpr WORD kQuilletLibMinor = 0;

inline constexpr char kQuilletProgId[] = "QUILLET.QuilletCtrl.";
inline constexpr char kQuilletPropPageProgId[] = "QUILLET.QuilletPropPage.1";

}  // namespace quillet
