#include "quorvel/testing/tempdir.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel::testing {

TempDir::TempDir(const std::string& prefix)
    : dir_(QDir::tempPath() + "/" + QString::fromStdString(prefix) + "-XXXXXX"),
      path_(dir_.isValid() ? std::filesystem::path(dir_.path().toStdString()) : std::filesystem::path())
{
    const char* keep = std::getenv("QUORVEL_KEEP_TEMP");
    if (dir_.isValid() && keep && std::strcmp(keep, "1") == 0) {
        dir_.setAutoRemove(false);
        std::fprintf(stderr, "kept: %s\n", path_.c_str());
    }
    if (!dir_.isValid()) std::fprintf(stderr, "no temporary folder: %s\n", dir_.errorString().toLocal8Bit().data());
}

}  // namespace quorvel::testing
