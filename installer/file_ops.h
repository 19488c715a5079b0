// The installer's file routines: copy one file, test a folder for writing, split a path, delete
// files. They report through their results and, where named, a message box; they throw nothing.
#pragma once

#include <string>

class FailureBoxes;

// 0 copied, -100 no such source (no message), -2 read error, -3 write error (its box names the
// system's cause). With boxes given, the box goes through them. A copied file is noted as laid down.
int CopyOneFile(const std::string& source, const std::string& destination, FailureBoxes* boxes = nullptr);
// 0 writable, -100 the test file cannot be created, -200 not written, -300 not deleted afterwards.
// When the test file cannot be created or written, cause (when given) gets the system's text for it.
int TestDirWrite(const std::string& folder, std::string* cause = nullptr);

// A folder the installer lays files into: made with its missing parents when it is not there, and
// refused when a symbolic link stands in its place, so that nothing lands where a link points.
// Every folder it makes is noted as laid down.
// On NotMade, cause (when given) gets the system's text for the folder that could not be made.
enum class OwnFolder { Ready, Link, NotMade };
OwnFolder MakeOwnFolder(const std::string& folder, std::string* cause = nullptr);
// One of the user's standard folders the desktop reads (the menu's folders): a link in its place
// is followed, as the desktop follows it, since the installer only adds files of its own names
// there. Made with its missing parents when it is not there, each noted as laid down.
bool MakeStandardFolder(const std::string& folder);

struct SplitPathResult {
    std::string folder;  // up to and including the last separator; empty when there is none
    std::string name;    // the rest
};
// Splits at the last "\" or "/" (the design's paths and this system's); no file system access.
SplitPathResult SplitPath(const std::string& path);

// Deletes every plain file and link that matches the mask ("folder\*.*"), "." and ".." skipped;
// subfolders stay. A folder that is itself a link is not looked into. Failures are ignored.
void DeleteFilesByMask(const std::string& mask);
// True when the file (or a link in its place) was deleted.
bool DeleteOneFile(const std::string& path);

// Mode of an installed file: the station program runs, every other file is only read.
unsigned InstalledFileMode(const std::string& fileName);
