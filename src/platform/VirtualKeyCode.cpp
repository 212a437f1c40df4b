/*
 * Translates between stored virtual key codes, X keysyms and the labels shortcuts show, using one
 * fixed table. Both lookups scan that table from the start and return a copy of the matching
 * entry, or nothing when no entry matches. A new key therefore needs one row here, and both
 * directions find it.
 */
#include "platform/VirtualKeyCode.h"

namespace tarnlow {

const std::vector<VirtualKey>& virtualKeyTable() {
    // Built on the first call and kept until the program ends, so the reference stays valid. Rows
    // are not strictly in code order (0x40 follows 0x71) and codes have gaps, so a code is no
    // index into the table. Letters must be entered with their lowercase keysym, or the keysym
    // lookup misses them.
    static const std::vector<VirtualKey> table = {
        {0x00, 'a', "A"},     {0x01, 's', "S"},     {0x02, 'd', "D"},     {0x03, 'f', "F"},
        {0x04, 'h', "H"},     {0x05, 'g', "G"},     {0x06, 'z', "Z"},     {0x07, 'x', "X"},
        {0x08, 'c', "C"},     {0x09, 'v', "V"},     {0x0B, 'b', "B"},     {0x0C, 'q', "Q"},
        {0x0D, 'w', "W"},     {0x0E, 'e', "E"},     {0x0F, 'r', "R"},     {0x10, 'y', "Y"},
        {0x11, 't', "T"},     {0x12, '1', "1"},     {0x13, '2', "2"},     {0x14, '3', "3"},
        {0x15, '4', "4"},     {0x16, '6', "6"},     {0x17, '5', "5"},     {0x18, '=', "="},
        {0x19, '9', "9"},     {0x1A, '7', "7"},     {0x1B, '-', "-"},     {0x1C, '8', "8"},
        {0x1D, '0', "0"},     {0x1E, ']', "]"},     {0x1F, 'o', "O"},     {0x20, 'u', "U"},
        {0x21, '[', "["},     {0x22, 'i', "I"},     {0x23, 'p', "P"},     {0x24, 0xff0d, "Return"},
        {0x25, 'l', "L"},     {0x26, 'j', "J"},     {0x27, '\'', "'"},    {0x28, 'k', "K"},
        {0x29, ';', ";"},     {0x2A, '\\', "\\"},   {0x2B, ',', ","},     {0x2C, '/', "/"},
        {0x2D, 'n', "N"},     {0x2E, 'm', "M"},     {0x2F, '.', "."},     {0x30, 0xff09, "Tab"},
        {0x31, ' ', "Space"}, {0x32, '`', "`"},     {0x33, 0xff08, "Backspace"},
        {0x35, 0xff1b, "Esc"},
        {0x41, 0xffae, "Num+."}, {0x43, 0xffaa, "Num+*"}, {0x45, 0xffab, "Num++"},
        {0x47, 0xff0b, "Clear"},    {0x4B, 0xffaf, "Num+/"}, {0x4C, 0xff8d, "Num+Enter"},
        {0x4E, 0xffad, "Num+-"}, {0x51, 0xffbd, "Num+="},
        {0x52, 0xffb0, "Num+0"}, {0x53, 0xffb1, "Num+1"}, {0x54, 0xffb2, "Num+2"},
        {0x55, 0xffb3, "Num+3"}, {0x56, 0xffb4, "Num+4"}, {0x57, 0xffb5, "Num+5"},
        {0x58, 0xffb6, "Num+6"}, {0x59, 0xffb7, "Num+7"}, {0x5B, 0xffb8, "Num+8"},
        {0x5C, 0xffb9, "Num+9"},
        {0x60, 0xffc2, "F5"},  {0x61, 0xffc3, "F6"},  {0x62, 0xffc4, "F7"},  {0x63, 0xffc0, "F3"},
        {0x64, 0xffc5, "F8"},  {0x65, 0xffc6, "F9"},  {0x67, 0xffc8, "F11"}, {0x69, 0xffca, "F13"},
        {0x6A, 0xffcd, "F16"}, {0x6B, 0xffcb, "F14"}, {0x6D, 0xffc7, "F10"}, {0x6F, 0xffc9, "F12"},
        {0x71, 0xffcc, "F15"}, {0x40, 0xffce, "F17"}, {0x4F, 0xffcf, "F18"}, {0x50, 0xffd0, "F19"},
        {0x5A, 0xffd1, "F20"}, {0x72, 0xff6a, "Help"}, {0x73, 0xff50, "Home"},
        {0x74, 0xff55, "PgUp"}, {0x75, 0xffff, "Del"}, {0x76, 0xffc1, "F4"},
        {0x77, 0xff57, "End"}, {0x78, 0xffbf, "F2"}, {0x79, 0xff56, "PgDown"},
        {0x7A, 0xffbe, "F1"},  {0x7B, 0xff51, "Left"}, {0x7C, 0xff53, "Right"},
        {0x7D, 0xff54, "Down"}, {0x7E, 0xff52, "Up"},
    };
    return table;
}

// Code 0 is the A key, so "no key" has to be negative: -1 matches no row and gives nullopt.
std::optional<VirtualKey> virtualKeyForCode(std::int64_t code) {
    // The comparison is made in 64 bits, so an oversized code such as 65536 does not wrap round to
    // 0 and match A.
    for (const auto& key : virtualKeyTable())
        if (key.code == code) return key;
    return std::nullopt;
}

std::optional<VirtualKey> virtualKeyForKeysym(std::uint32_t keysym) {
    // Folds capitals onto the table's lowercase keysyms: 'Z' (0x5A) becomes 'z' (0x7A) and finds
    // code 0x06. Other shifted characters are not folded, so '!' finds nothing.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    for (const auto& key : virtualKeyTable())
        if (key.keysym == keysym) return key;
    return std::nullopt;
}

}  // namespace tarnlow
