// Encoding of the bus's frames: little-endian numbers and counted byte
// strings, read back with bounds checks (a short or malformed payload turns
// the reader bad instead of reading past the end).
#pragma once

#include "base/Types.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace qor::desktop {

// Packs values back to back with no padding or type tags, and the reader unpacks them by position.
// Both ends must therefore use the same types in the same order. A failed read yields zero or
// empty, so callers check Ok() before using the values.
class WireWriter {
 public:
  template <typename T>
  WireWriter& Put(T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    m_data.append(reinterpret_cast<const char*>(&value), sizeof(T));
    return *this;
  }
  WireWriter& Bytes(const void* data, size_t size) {
    // The count goes first: "abc" becomes 03 00 00 00 61 62 63.
    Put<DWORD>(DWORD(size));
    m_data.append(static_cast<const char*>(data), size);
    return *this;
  }
  WireWriter& Text(const std::string& s) { return Bytes(s.data(), s.size()); }
  // Writes no count, so only Rest() can recover it, as the last field.
  WireWriter& Raw(const std::string& s) {
    m_data += s;
    return *this;
  }
  const std::string& Data() const { return m_data; }
  std::string Take() { return std::move(m_data); }

 private:
  std::string m_data;
};

class WireReader {
 public:
  // Keeps a reference: data must outlive the reader, and pos must not exceed its size, or the
  // unsigned subtractions below wrap.
  explicit WireReader(const std::string& data, size_t pos = 0) : m_data(data), m_pos(pos) {}
  template <typename T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (!m_ok || m_data.size() - m_pos < sizeof(T)) {
      m_ok = false;
      return value;
    }
    // Fields may be unaligned, hence a copy.
    std::memcpy(&value, m_data.data() + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return value;
  }
  std::string Text() {
    const DWORD size = Get<DWORD>();
    if (!m_ok || m_data.size() - m_pos < size) {
      m_ok = false;
      return {};
    }
    std::string s = m_data.substr(m_pos, size);
    m_pos += size;
    return s;
  }
  std::string Rest() {
    std::string s = m_ok ? m_data.substr(m_pos) : std::string();
    // Moves to the end even after a failure, so AtEnd() alone doesn't prove success.
    m_pos = m_data.size();
    return s;
  }
  bool Ok() const { return m_ok; }
  bool AtEnd() const { return m_pos == m_data.size(); }

 private:
  const std::string& m_data;
  size_t m_pos;
  bool m_ok = true;
};

}  // namespace qor::desktop
