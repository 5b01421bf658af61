#include "Image.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace refhost::image {
namespace {

char* arrayBegin = nullptr;
std::size_t arraySize = 0;

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

void attach(char* begin, std::size_t size) {
    arrayBegin = begin;
    arraySize = size;
}

char* base() {
    return reinterpret_cast<char*>(GetModuleHandleA(nullptr));
}

HostOffset firstOffset() {
    return static_cast<HostOffset>(arrayBegin - base());
}

HostOffset endOffset() {
    return firstOffset() + arraySize;
}

std::uint8_t* at(HostOffset offset, std::size_t size) {
    if (arrayBegin == nullptr) {
        throw std::logic_error("the host image is not attached");
    }
    if (offset < firstOffset() || offset > endOffset() || size > endOffset() - offset) {
        throw std::out_of_range("host offset " + hex(offset) + " (+" + std::to_string(size) +
                                ") lies outside the host image");
    }
    return reinterpret_cast<std::uint8_t*>(base() + offset);
}

std::vector<std::uint8_t> readBytes(HostOffset offset, std::size_t size) {
    const std::uint8_t* p = at(offset, size);
    return std::vector<std::uint8_t>(p, p + size);
}

void writeBytes(HostOffset offset, const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) {
        std::memcpy(at(offset, bytes.size()), bytes.data(), bytes.size());
    }
}

void fillCode(HostOffset offset, std::size_t size) {
    std::memset(at(offset, size), codeFiller, size);
}

void fillData(HostOffset offset, std::size_t size) {
    std::memset(at(offset, size), dataFiller, size);
}

void plantJump(HostOffset offset, const void* target) {
    const auto address = reinterpret_cast<std::uint64_t>(target);
    std::uint8_t stub[12] = {0x48, 0xB8}; // 48 B8 imm64: mov rax, imm64
    std::memcpy(stub + 2, &address, sizeof address); // x86-64 is little-endian
    stub[10] = 0xFF;                                 // FF E0: jmp rax
    stub[11] = 0xE0;
    std::memcpy(at(offset, sizeof stub), stub, sizeof stub);
}

std::vector<std::uint8_t> snapshot() {
    const std::uint8_t* begin = at(firstOffset(), arraySize);
    return std::vector<std::uint8_t>(begin, begin + arraySize);
}

} // namespace refhost::image
