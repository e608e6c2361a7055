// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/** UTF-8 as the renderer checks and cuts it: paths and tags are bytes that need not be UTF-8,
    and what is shown or written as text must be, whole characters only. */
namespace osmira::render::utf8
{
/** The length of the well-formed sequence at `at`, or 0 when the bytes there are not one (no
    overlong forms, surrogates or code points past U+10FFFF). */
std::size_t sequenceAt (std::string_view bytes, std::size_t at);

/** Whether all of `bytes` is well-formed UTF-8. */
bool isValid (std::string_view bytes);

/** At most `bytes` bytes of `text`, cut at the start of a character rather than inside one. */
std::string shortened (std::string_view text, std::size_t bytes);
} // namespace osmira::render::utf8
