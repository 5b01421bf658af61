#pragma once
// A cosave section's bytes, value by value: ByteWriter appends values in a fixed little-endian
// form, ByteReader takes them back in the same order and never reads past the end.
//
//     hxza::ByteWriter out;
//     out.write(std::uint32_t(entries.size()));
//     for (const Entry& e : entries) {
//         out.nested([&](hxza::ByteWriter& entry) { entry.write(e.id); entry.write(e.name); });
//     }
//     return out.take();
//
//     hxza::ByteReader in(payload);
//     for (auto count = in.read<std::uint32_t>(); count > 0; --count) {
//         hxza::ByteReader entry = in.nested();
//         const auto id = entry.read<std::int32_t>();
//         const auto name = entry.read<std::string>();
//     }
//
// The form, the same on every machine and compiler:
//   integers, enums  their own width, little-endian (an enum as its underlying type)
//   bool             one byte, 0 or 1; any byte other than 0 reads as true
//   float, double    their IEEE 754 bits, 4 or 8 bytes, little-endian
//   text             its length as an unsigned 32-bit number, then its bytes (no NUL)
//   nested           its length as an unsigned 32-bit number, then its bytes: a part that a later
//                    version of the format can lengthen, and an earlier reader still skips whole
//
// A read that would pass the end throws hxza::PayloadError, naming what was read and where; the
// loader logs an exception from a section's reader with the section's name.
#include <HXZAModLoader/Patching.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace hxza {

// The bytes of a payload, or of a part of one.
using SectionBytes = std::span<const std::uint8_t>;

// A payload too short for what its reader asks, or a value too long to write.
class PayloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace payload {

// Lengths of text and nested parts.
using Length = std::uint32_t;

template <class T>
inline constexpr bool isNumber = std::is_arithmetic_v<T> || std::is_enum_v<T>;

// The unsigned integer of T's width that carries T's bits.
template <class T>
auto bitsOf(T value) {
    if constexpr (std::is_enum_v<T>) {
        return bitsOf(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return static_cast<std::uint8_t>(value ? 1 : 0);
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::numeric_limits<T>::is_iec559 && (sizeof(T) == 4 || sizeof(T) == 8),
                      "floating-point values are written as IEEE 754 single or double precision");
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<Bits>(value);
    } else {
        return static_cast<std::make_unsigned_t<T>>(value);
    }
}

template <class T>
T fromBits(std::uint64_t bits) {
    if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(fromBits<std::underlying_type_t<T>>(bits));
    } else if constexpr (std::is_same_v<T, bool>) {
        return bits != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<T>(static_cast<Bits>(bits));
    } else {
        return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
    }
}

} // namespace payload

class ByteWriter {
public:
    // A number, bool or enum in its own width; text (std::string, std::string_view, const char*;
    // a null pointer writes empty text) as its length and bytes.
    template <class T>
    ByteWriter& write(const T& value) {
        if constexpr (payload::isNumber<T>) {
            const auto bits = payload::bitsOf(value);
            for (std::size_t i = 0; i < sizeof(bits); ++i) {
                bytes_.push_back(static_cast<std::uint8_t>(std::uint64_t{bits} >> (8 * i)));
            }
        } else {
            static_assert(std::is_convertible_v<const T&, std::string_view>,
                          "a payload holds numbers, bools, enums, text and nested parts");
            const std::string_view text = textOf(value);
            write(lengthOf(text.size(), "text"));
            bytes_.insert(bytes_.end(), text.begin(), text.end());
        }
        return *this;
    }

    // Bytes as they are, with no length in front: the reader must know how many to take.
    ByteWriter& writeBytes(SectionBytes bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // A nested part: `fill` writes its content (it is handed this writer), and its length goes in
    // front of it. If `fill` throws, the part is taken out again.
    template <class Fill>
    ByteWriter& nested(Fill&& fill) {
        const std::size_t lengthAt = bytes_.size();
        write(payload::Length{0});
        payload::Length length = 0;
        try {
            fill(*this);
            length = lengthOf(bytes_.size() - lengthAt - sizeof(payload::Length), "nested part");
        } catch (...) {
            bytes_.resize(lengthAt);
            throw;
        }
        for (std::size_t i = 0; i < sizeof(length); ++i) {
            bytes_[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
        }
        return *this;
    }

    const ByteVector& bytes() const noexcept { return bytes_; }
    // The bytes written, moved out: the writer is empty afterwards.
    ByteVector take() noexcept { return std::move(bytes_); }

private:
    template <class T>
    static std::string_view textOf(const T& value) {
        if constexpr (std::is_convertible_v<const T&, const char*>) {
            const char* text = value;
            return text != nullptr ? std::string_view(text) : std::string_view();
        } else {
            return std::string_view(value);
        }
    }

    static payload::Length lengthOf(std::size_t size, const char* what) {
        if (size > std::numeric_limits<payload::Length>::max()) {
            throw PayloadError("a " + std::string(what) + " of " + std::to_string(size) +
                               " bytes is longer than a payload's 32-bit length can say");
        }
        return static_cast<payload::Length>(size);
    }

    ByteVector bytes_;
};

class ByteReader {
public:
    // Reads `bytes`, which must outlive the reader and every view it gives out.
    explicit ByteReader(SectionBytes bytes) noexcept : bytes_(bytes) {}

    // The next value as written by ByteWriter::write: a number, bool or enum; std::string (a
    // copy) or std::string_view (a view into the payload).
    template <class T>
    T read() {
        if constexpr (payload::isNumber<T>) {
            using Bits = decltype(payload::bitsOf(T{}));
            const SectionBytes raw = take(sizeof(Bits), "value");
            std::uint64_t bits = 0;
            for (std::size_t i = 0; i < raw.size(); ++i) {
                bits |= std::uint64_t{raw[i]} << (8 * i);
            }
            return payload::fromBits<T>(bits);
        } else {
            static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>,
                          "read<T>: T is a number, bool, enum, std::string or std::string_view");
            const SectionBytes text = take(read<payload::Length>(), "text");
            return T(reinterpret_cast<const char*>(text.data()), text.size());
        }
    }

    // The next `count` bytes as they are.
    SectionBytes readBytes(std::size_t count) { return take(count, "run of bytes"); }

    // The next nested part, as a reader of its own; this reader goes on after it, whatever of
    // the part is read.
    ByteReader nested() { return ByteReader(take(read<payload::Length>(), "nested part")); }

    std::size_t offset() const noexcept { return offset_; }
    std::size_t remaining() const noexcept { return bytes_.size() - offset_; }
    bool atEnd() const noexcept { return offset_ == bytes_.size(); }

private:
    SectionBytes take(std::size_t count, const char* what) {
        if (count > remaining()) {
            throw PayloadError("payload too short: a " + std::to_string(count) + "-byte " + what + " at byte " +
                               std::to_string(offset_) + " of " + std::to_string(bytes_.size()));
        }
        const SectionBytes part = bytes_.subspan(offset_, count);
        offset_ += count;
        return part;
    }

    SectionBytes bytes_;
    std::size_t offset_ = 0;
};

} // namespace hxza
