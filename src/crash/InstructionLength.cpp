#include "crash/InstructionLength.h"

namespace hxza::crash {
namespace {

// What follows an opcode: a ModRM byte (with its SIB and displacement), an immediate, both, or a
// rule of its own.
enum class Form : std::uint8_t {
    Invalid,   // not an instruction in 64-bit mode
    Bare,      // nothing
    ModRm,
    Imm8,      // also rel8
    Imm16,
    ImmZ,      // 16 bits with an operand-size prefix, else 32
    ImmV,      // mov r, imm: 64 bits with REX.W, 16 with an operand-size prefix, else 32
    Rel32,     // call, jmp and jcc rel32: 32 bits in 64-bit mode whatever the prefixes
    Moffs,     // mov al/ax, [moffs]: 64 bits, 32 with an address-size prefix
    Enter,     // enter imm16, imm8
    ModRmImm8,
    ModRmImmZ,
    ModRmImm32,
    Group3,    // F6 /0-1 take an imm8, F7 /0-1 an immZ; the rest nothing
};

bool isLegacyPrefix(std::uint8_t byte) {
    switch (byte) {
    case 0xF0: case 0xF2: case 0xF3:             // lock, repne, rep
    case 0x2E: case 0x36: case 0x3E: case 0x26:  // segments (branch hints)
    case 0x64: case 0x65:                        // fs, gs
    case 0x66: case 0x67:                        // operand size, address size
        return true;
    default:
        return false;
    }
}

bool isRex(std::uint8_t byte) {
    return (byte & 0xF0) == 0x40;
}

// The one-byte opcode map; prefixes and the escapes to other maps are handled before.
Form oneByte(std::uint8_t op) {
    if (op < 0x40) {
        switch (op & 7) { // the eight ALU operations, then segment pushes, pops and BCD adjusts
        case 0: case 1: case 2: case 3: return Form::ModRm;
        case 4: return Form::Imm8;
        case 5: return Form::ImmZ;
        default: return Form::Invalid;
        }
    }
    if (op >= 0x50 && op <= 0x5F) return Form::Bare;  // push, pop r64
    if (op >= 0x70 && op <= 0x7F) return Form::Imm8;  // jcc rel8
    if (op >= 0x84 && op <= 0x8F) return Form::ModRm; // test, xchg, mov, lea, pop r/m
    if (op >= 0x90 && op <= 0x99) return Form::Bare;
    if (op >= 0xB0 && op <= 0xB7) return Form::Imm8;  // mov r8, imm8
    if (op >= 0xB8 && op <= 0xBF) return Form::ImmV;
    if (op >= 0xD8 && op <= 0xDF) return Form::ModRm; // x87
    if (op >= 0xE0 && op <= 0xE7) return Form::Imm8;  // loop, jrcxz, in, out
    switch (op) {
    case 0x63: return Form::ModRm;                    // movsxd
    case 0x68: return Form::ImmZ;
    case 0x69: return Form::ModRmImmZ;
    case 0x6A: return Form::Imm8;
    case 0x6B: return Form::ModRmImm8;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return Form::Bare;
    case 0x80: case 0x83: return Form::ModRmImm8;
    case 0x81: return Form::ModRmImmZ;
    case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: return Form::Bare;
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: return Form::Moffs;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: return Form::Bare;
    case 0xA8: return Form::Imm8;
    case 0xA9: return Form::ImmZ;
    case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: return Form::Bare;
    case 0xC0: case 0xC1: case 0xC6: return Form::ModRmImm8;
    case 0xC7: return Form::ModRmImmZ;
    case 0xC2: case 0xCA: return Form::Imm16;         // ret imm16
    case 0xC3: case 0xC9: case 0xCB: case 0xCC: case 0xCF: return Form::Bare;
    case 0xC8: return Form::Enter;
    case 0xCD: return Form::Imm8;                     // int imm8
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: return Form::ModRm;
    case 0xD7: return Form::Bare;                     // xlat
    case 0xE8: case 0xE9: return Form::Rel32;
    case 0xEB: return Form::Imm8;
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return Form::Bare;
    case 0xF1: case 0xF4: case 0xF5: return Form::Bare;
    case 0xF6: case 0xF7: return Form::Group3;
    case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: return Form::Bare;
    case 0xFE: case 0xFF: return Form::ModRm;
    default: return Form::Invalid;                    // 60-62, 82, 9A, CE, D4-D6, EA
    }
}

// The map after 0F; 0F 0F, 0F 38 and 0F 3A are handled before.
Form twoByte(std::uint8_t op) {
    if ((op >= 0x10 && op <= 0x23) || (op >= 0x28 && op <= 0x2F) || (op >= 0x40 && op <= 0x6F) ||
        (op >= 0x90 && op <= 0x9F) || op >= 0xD0) {
        return Form::ModRm;
    }
    if (op >= 0x80 && op <= 0x8F) return Form::Rel32;  // jcc rel32
    if (op >= 0xC8 && op <= 0xCF) return Form::Bare;   // bswap
    switch (op) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x0D: return Form::ModRm;
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E: return Form::Bare;
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37: return Form::Bare;
    case 0x70: case 0x71: case 0x72: case 0x73: return Form::ModRmImm8;
    case 0x74: case 0x75: case 0x76: case 0x78: case 0x79: return Form::ModRm;
    case 0x7C: case 0x7D: case 0x7E: case 0x7F: return Form::ModRm;
    case 0x77: return Form::Bare;                      // emms
    case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA: return Form::Bare;
    case 0xA3: case 0xA5: case 0xAB: case 0xAD: case 0xAE: case 0xAF: return Form::ModRm;
    case 0xA4: case 0xAC: case 0xBA: return Form::ModRmImm8;
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
    case 0xB8: case 0xB9: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: return Form::ModRm;
    case 0xC0: case 0xC1: case 0xC3: case 0xC7: return Form::ModRm;
    case 0xC2: case 0xC4: case 0xC5: case 0xC6: return Form::ModRmImm8;
    default: return Form::Invalid;
    }
}

// VEX and EVEX instructions of the 0F map that take an imm8 (shifts by an immediate, compares,
// inserts, extracts, shuffles); every other one of that map takes none.
bool vexMapOneTakesImm8(std::uint8_t op) {
    return (op >= 0x70 && op <= 0x73) || op == 0xC2 || op == 0xC4 || op == 0xC5 || op == 0xC6;
}

} // namespace

std::size_t modRmLength(std::span<const std::uint8_t> modRmOn) noexcept {
    if (modRmOn.empty()) {
        return 0;
    }
    const unsigned mod = modRmOn[0] >> 6;
    const unsigned rm = modRmOn[0] & 7;
    if (mod == 3) {
        return 1; // a register
    }
    std::size_t length = 1;
    unsigned base = rm;
    if (rm == 4) { // a SIB byte follows
        if (modRmOn.size() < 2) {
            return 0;
        }
        base = modRmOn[1] & 7;
        ++length;
    }
    if (mod == 1) {
        length += 1;
    } else if (mod == 2 || (mod == 0 && base == 5)) {
        length += 4; // disp32 (RIP-relative without SIB, or no base with SIB)
    }
    return length;
}

std::size_t instructionLength(std::span<const std::uint8_t> bytes) noexcept {
    const std::size_t n = bytes.size();
    std::size_t at = 0;
    bool operandSize = false;
    bool addressSize = false;
    bool rexW = false;
    for (; at < n && (isLegacyPrefix(bytes[at]) || isRex(bytes[at])); ++at) {
        if (isRex(bytes[at])) {
            rexW = (bytes[at] & 0x08) != 0;
        } else {
            operandSize = operandSize || bytes[at] == 0x66;
            addressSize = addressSize || bytes[at] == 0x67;
            rexW = false; // a REX prefix counts only right before the opcode
        }
    }
    if (at >= n) {
        return 0;
    }

    Form form = Form::Invalid;
    const std::uint8_t op = bytes[at];
    std::size_t opcodeEnd = at + 1;
    const auto has = [&](std::size_t count) { return at + count < n; };
    if (op == 0x0F) {
        if (!has(1)) {
            return 0;
        }
        const std::uint8_t op2 = bytes[at + 1];
        opcodeEnd = at + 2;
        if (op2 == 0x38) {
            form = Form::ModRm;
            opcodeEnd = at + 3;
        } else if (op2 == 0x3A) {
            form = Form::ModRmImm8;
            opcodeEnd = at + 3;
        } else if (op2 == 0x0F) {
            form = Form::ModRmImm8; // 3DNow!: the opcode is the byte after the operand
        } else {
            form = twoByte(op2);
        }
    } else if (op == 0xC4 || op == 0xC5 || op == 0x62 || (op == 0x8F && has(1) && (bytes[at + 1] & 0x1F) >= 8)) {
        // VEX (C4, C5), EVEX (62) and XOP (8F with a map of 8 or more): a payload, the opcode, a
        // ModRM byte (but for vzeroupper and vzeroall), the immediate that the map decides.
        const std::size_t payload = op == 0xC5 ? 1 : op == 0x62 ? 3 : 2;
        if (!has(payload + 1)) {
            return 0;
        }
        const unsigned map = op == 0xC5 ? 1 : op == 0x62 ? (bytes[at + 1] & 0x07) : (bytes[at + 1] & 0x1F);
        const std::uint8_t vexOp = bytes[at + payload + 1];
        opcodeEnd = at + payload + 2;
        if (op == 0x8F) {
            form = map == 8 ? Form::ModRmImm8 : map == 9 ? Form::ModRm : map == 10 ? Form::ModRmImm32 : Form::Invalid;
        } else if (map == 1) {
            form = op != 0x62 && vexOp == 0x77 ? Form::Bare : vexMapOneTakesImm8(vexOp) ? Form::ModRmImm8 : Form::ModRm;
        } else if (map == 2 || (op == 0x62 && (map == 5 || map == 6))) {
            form = Form::ModRm;
        } else if (map == 3) {
            form = Form::ModRmImm8;
        }
    } else {
        form = oneByte(op);
    }

    std::size_t length = opcodeEnd;
    const bool modRm = form == Form::ModRm || form == Form::ModRmImm8 || form == Form::ModRmImmZ ||
                       form == Form::ModRmImm32 || form == Form::Group3;
    if (modRm) {
        if (length >= n) {
            return 0;
        }
        const std::size_t operand = modRmLength(bytes.subspan(length));
        if (operand == 0) {
            return 0;
        }
        if (form == Form::Group3) {
            const bool test = ((bytes[length] >> 3) & 7) < 2;
            form = !test ? Form::ModRm : op == 0xF6 ? Form::ModRmImm8 : Form::ModRmImmZ;
        }
        length += operand;
    }
    const std::size_t immZ = operandSize && !rexW ? 2 : 4;
    switch (form) {
    case Form::Invalid: return 0;
    case Form::Bare: case Form::ModRm: case Form::Group3: break;
    case Form::Imm8: case Form::ModRmImm8: length += 1; break;
    case Form::Imm16: length += 2; break;
    case Form::ImmZ: case Form::ModRmImmZ: length += immZ; break;
    case Form::ImmV: length += rexW ? 8 : immZ; break;
    case Form::Rel32: case Form::ModRmImm32: length += 4; break;
    case Form::Moffs: length += addressSize ? 4 : 8; break;
    case Form::Enter: length += 3; break;
    }
    return length <= n && length <= longestInstruction ? length : 0;
}

} // namespace hxza::crash
