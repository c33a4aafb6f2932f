// SPDX-License-Identifier: MIT
// OutputFolder: where kelvo-scan's files go, numbered, each written whole or not at all.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvo::scan {

class OutputFolder {
 public:
  // folder is made when missing. Without overwrite, page numbers continue after the pages
  // of the same prefix already there.
  OutputFolder(std::string folder, std::string prefix, bool overwrite);

  // Makes the folder and finds the first free page number. False with a message on failure.
  bool open(std::string& error);

  const std::string& folder() const { return folder_; }
  bool overwrite() const { return overwrite_; }

  // Takes the next page number and gives the path of the page's file without extension
  // ("scans/scan-001").
  std::string nextPageStem();

  // The path of name inside the folder.
  std::string path(const std::string& name) const;

  // A temporary path in the folder for finalPath, ending in the same extension.
  std::string temporaryPathFor(const std::string& finalPath);

  // Writes finalPath through writer, which fills the temporary path it is given; the file is
  // flushed to disk and renamed into place only when writer succeeded, so finalPath is never
  // seen half-written. A failed write leaves nothing behind. Without overwrite, an existing
  // finalPath is kept and the write fails.
  bool writeAtomically(const std::string& finalPath,
                       const std::function<bool(const std::string& temporaryPath)>& writer,
                       std::string& error);

  // Moves a finished temporary file into place (as in writeAtomically); removes it on failure.
  bool commit(const std::string& temporaryPath, const std::string& finalPath, std::string& error);

  // As writeAtomically for bytes.
  bool writeFile(const std::string& finalPath, const std::string& bytes, std::string& error);

 private:
  std::string folder_;
  std::string prefix_;
  bool overwrite_ = false;
  int nextNumber_ = 1;
  unsigned temporaryCount_ = 0;
};

}  // namespace kelvo::scan
