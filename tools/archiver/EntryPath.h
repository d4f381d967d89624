#pragma once

#include <string>
#include <vector>

// Rules that keep every entry inside the output folder, decided on names alone.
namespace EntryPath {

using Parts = std::vector<std::string>;

// Splits an entry name into path components below the output folder, dropping
// empty and "." components. Refuses absolute names and any ".." component.
// An empty result means the output folder itself.
bool split(const std::string& name, Parts* parts, std::string* reason);

// Whether a symbolic link at `linkParts` (its own name last) with this target
// resolves inside the output folder. Only relative targets whose ".."
// components all come first are accepted: after a name, ".." would depend on
// whether that name is itself a link, which a later entry could change.
bool linkStaysInside(const Parts& linkParts, const std::string& target, std::string* reason);

std::string join(const Parts& parts, std::size_t count);

} // namespace EntryPath
