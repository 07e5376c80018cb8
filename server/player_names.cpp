#include "server/player_names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vantorel::server {

bool has_format_character(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t index = 0; index < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        if (c < 0 || u_charType(c) == U_FORMAT_CHAR) return true;
    }
    return false;
}

std::size_t utf16_units(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::size_t units = 0;
    for (std::int32_t index = 0; index < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, index, length, c);
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::string fold_name(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status) || folding == nullptr) return {};
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    const icu::UnicodeString folded = folding->normalize(text, status);
    if (U_FAILURE(status)) return {};
    std::string result;
    folded.toUTF8String(result);
    return result;
}

namespace {

std::string skeleton_of(const USpoofChecker* checker, const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string skeleton(utf8.size() * 2 + 16, '\0');
    std::int32_t length = uspoof_getSkeletonUTF8(checker, 0, utf8.data(), static_cast<std::int32_t>(utf8.size()),
                                                 skeleton.data(), static_cast<std::int32_t>(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        skeleton.resize(static_cast<std::size_t>(length));
        length = uspoof_getSkeletonUTF8(checker, 0, utf8.data(), static_cast<std::int32_t>(utf8.size()),
                                        skeleton.data(), length, &status);
    }
    if (U_FAILURE(status)) return {};
    skeleton.resize(static_cast<std::size_t>(length));
    return skeleton;
}

}  // namespace

std::string name_skeleton(std::string_view utf8) {
    // Opened once, never changed after: its skeleton function may be called
    // from any thread at once.
    static const USpoofChecker* const checker = [] {
        UErrorCode status = U_ZERO_ERROR;
        USpoofChecker* opened = uspoof_open(&status);
        return U_FAILURE(status) ? nullptr : opened;
    }();
    if (checker == nullptr) return {};
    // The skeleton maps to prototypes of mixed case ("1" and "I" to "l", but
    // "0" to "O", and Greek capital Mu to "M"): folded between two skeletons,
    // the lowercase look-alikes of both meet ("M" folds to "m", whose
    // skeleton is "rn").
    const std::string first = skeleton_of(checker, std::string(utf8));
    if (first.empty()) return {};
    const std::string folded = fold_name(first);
    if (folded.empty()) return {};
    return skeleton_of(checker, folded);
}

}  // namespace vantorel::server
