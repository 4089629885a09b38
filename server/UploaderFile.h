#pragma once

#include <string>

// The custom uploader file (.sxcu, JSON) of one upload token: a multipart POST to this server's
// /api/up with the token where the key goes, the link read from the reply's second field.
namespace UploaderFile {

// `linkBase` is the server's public address (ServerConfig::linkBase()).
std::string json(const std::string& linkBase, const std::string& device, const std::string& token);
// A file name for the download: the server's host and the device, in safe characters.
std::string fileName(const std::string& linkBase, const std::string& device);

} // namespace UploaderFile
