// Placeholder so that the tree links; replaced by the real procedures.
#include "platform/file_table.h"
#include <stdexcept>
namespace vigilog {
struct FileTable::File {};
FileTable::FileTable() = default;
FileTable::~FileTable() = default;
int FileTable::freeFile() const { return 1; }
void FileTable::openInput(int, const std::string&) { throw std::logic_error("not built yet"); }
void FileTable::openOutput(int, const std::string&) { throw std::logic_error("not built yet"); }
void FileTable::openAppend(int, const std::string&) { throw std::logic_error("not built yet"); }
void FileTable::readLine(int, std::string&) { throw std::logic_error("not built yet"); }
bool FileTable::eof(int) { return true; }
void FileTable::writeLine(int, std::string_view) { throw std::logic_error("not built yet"); }
void FileTable::close(int) {}
void FileTable::closeAll() noexcept {}
bool FileTable::isOpen(int) const noexcept { return false; }
FileTable::File& FileTable::get(int) { throw std::logic_error("not built yet"); }
}  // namespace vigilog
