#include "tools/formats/NpyDtype.h"

#include <cmath>

#include "tools/formats/ElementCodec.h"

namespace tsq::cli {

std::optional<NpyDtype> DtypeOfDescr(const std::string& descr) {
    if (descr.size() != 3) return std::nullopt;
    const char order = descr[0], code = descr[1], digit = descr[2];
    if (order != '<' && order != '>' && order != '|' && order != '=') return std::nullopt;
    if (digit != '1' && digit != '2' && digit != '4' && digit != '8') return std::nullopt;
    NpyDtype dtype;
    dtype.size = static_cast<uint8_t>(digit - '0');
    // '=' is the writer's own order; NumPy writes it out as '<' or '>', so
    // only a hand-made file holds it, and a little-endian machine made it.
    dtype.bigEndian = order == '>';
    if (code == 'i')
        dtype.kind = ElementKind::Signed;
    else if (code == 'u')
        dtype.kind = ElementKind::Unsigned;
    else if (code == 'f' && dtype.size >= 2)
        dtype.kind = ElementKind::Float;
    else
        return std::nullopt;
    // An order that cannot matter is written '|'; one that can must be told.
    if ((order == '|') != (dtype.size == 1)) return std::nullopt;
    return dtype;
}

std::string DescrOf(const NpyDtype& dtype) {
    const char code = dtype.kind == ElementKind::Signed ? 'i' : dtype.kind == ElementKind::Unsigned ? 'u' : 'f';
    const char order = dtype.size == 1 ? '|' : dtype.bigEndian ? '>' : '<';
    return std::string{order, code, static_cast<char>('0' + dtype.size)};
}

std::string DtypeName(const NpyDtype& dtype) {
    const char* kind = dtype.kind == ElementKind::Signed ? "int" : dtype.kind == ElementKind::Unsigned ? "uint" : "float";
    return kind + std::to_string(8 * dtype.size) + (dtype.size > 1 && dtype.bigEndian ? ", big-endian" : "");
}

bool DtypeHolds(const NpyDtype& dtype, double value) {
    if (dtype.kind == ElementKind::Float) {
        if (std::isnan(value) || dtype.size == 8) return true;
        if (dtype.size == 4) return static_cast<double>(static_cast<float>(value)) == value;
        return ExactHalf(value).has_value();
    }
    if (!(value == std::trunc(value))) return false;
    // 2^(8 size - 1) and 2^(8 size) are exact doubles; the range is half open.
    const double top = std::ldexp(1.0, 8 * dtype.size - (dtype.kind == ElementKind::Signed ? 1 : 0));
    const double bottom = dtype.kind == ElementKind::Signed ? -top : 0.0;
    return value >= bottom && value < top;
}

NpyDtype WithByteOrder(NpyDtype dtype, bool bigEndian) {
    dtype.bigEndian = bigEndian;
    return dtype;
}

}  // namespace tsq::cli
