#pragma once

#include <string>
#include <string_view>

// What `release publish` checks before a build is offered to running copies: an archive
// they can unpack and a signature file of the form quonk-sign writes.
namespace ReleaseFiles {

// Empty when the bytes are a zip archive whose every entry reads back intact; else why not.
std::string zipProblem(std::string_view bytes);
// Empty for a detached Ed25519 signature (64 bytes); else why not.
std::string signatureProblem(std::string_view bytes);

} // namespace ReleaseFiles
