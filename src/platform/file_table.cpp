/*
 * Keeps a pass's open files under small numbers from 1 to kMaxFiles, each slot holding either a
 * LogReader or a ResultWriter. An open call fills a free slot, the line and seek calls pass
 * through to the object in it, and close empties it for reuse. Calls that need a file throw a
 * Failure for a wrong number or the wrong direction, while the noexcept queries answer with null,
 * false, 0 or nothing. Input and output meet in one place: a reader about to wait first has the
 * outputs flushed.
 */
#include "platform/file_table.h"

#include <cerrno>

#include "platform/env.h"
#include "platform/failure.h"

namespace vigilog {

namespace {

[[noreturn]] void badFileNumber() { throw Failure(FailureKind::BadFileNumber, "Bad file name or number"); }
[[noreturn]] void badFileMode() { throw Failure(FailureKind::BadFileMode, "Bad file mode"); }

}  // namespace

FileTable::FileTable() : env_(&Env::real()) {}

FileTable::~FileTable() { closeAll(); }

// Gives the lowest free number: with 1 and 3 open it is 2. Nothing is reserved, so a second call
// before an open returns the same number.
int FileTable::freeFile() const {
    for (int n = 1; n <= kMaxFiles; ++n)
        if (!files_[n]) return n;
    throw Failure(FailureKind::TooManyFiles, "Too many files");
}

FileTable::Slot& FileTable::get(int number) {
    // The range is tested before the slot is indexed, so a wild number never reads outside the
    // array.
    if (number < 1 || number > kMaxFiles || !files_[number]) badFileNumber();
    return files_[number];
}

LogReader& FileTable::readerOrThrow(int number) {
    Slot& slot = get(number);
    if (!slot.reader) badFileMode();
    return *slot.reader;
}

// A number that is not open fails as BadFileNumber in get; one open for reading gets as far as the
// test here and fails as BadFileMode.
ResultWriter& FileTable::writer(int number) {
    Slot& slot = get(number);
    if (!slot.writer) badFileMode();
    return *slot.writer;
}

FileTable::Slot& FileTable::freeSlot(int number) {
    if (number < 1 || number > kMaxFiles) badFileNumber();
    if (files_[number]) throw Failure(FailureKind::FileAlreadyOpen, "File already open");
    return files_[number];
}

void FileTable::openInput(int number, const std::string& path) {
    Slot& slot = freeSlot(number);
    if (path.find('\0') != std::string::npos) throw Failure(FailureKind::InvalidValue, "path holds a NUL byte");
    auto file = env_->openSequential(path);
    // The slot is still empty here, so after a failed open the number stays free for another try.
    if (!file) throwErrno(errno);
    // The callback keeps its own copy of the path, as the caller's string may be gone when damage
    // turns up. It also holds this table's address, so the table must stay where it is while the
    // reader lives.
    slot.reader = std::make_unique<LogReader>(std::move(*file), stop_, [this, path](const GzipDamage& d) {
        inputDamage_.push_back({path, d});
    });
    // A quiet stream may wait for ever: what has been found so far must not wait with it.
    slot.reader->beforeWaiting([this] { flushOutputsQuietly(); });
}

void FileTable::openOutput(int number, const std::string& path) {
    Slot& slot = freeSlot(number);
    // The slot is filled only once the writer is built; if building it throws, the number stays
    // free. openAppend and openNowhere work the same way.
    slot.writer = std::make_unique<ResultWriter>(*env_, path, false);
}

void FileTable::openAppend(int number, const std::string& path) {
    Slot& slot = freeSlot(number);
    slot.writer = std::make_unique<ResultWriter>(*env_, path, true);
}

void FileTable::openNowhere(int number) {
    Slot& slot = freeSlot(number);
    slot.writer = std::make_unique<ResultWriter>(*env_, ResultWriter::Nowhere{});
}

LogReader* FileTable::input(int number) noexcept {
    // Null covers three cases alike: a number out of range, a free one, and one open for output.
    return number >= 1 && number <= kMaxFiles ? files_[number].reader.get() : nullptr;
}

bool FileTable::readLineUpTo(int number, std::string& line, size_t limit) {
    return reader(number).readLineUpTo(line, limit, blockReads_);
}

// Tells a line that ended because the reader was stopped from one that ended by itself; false when
// the number has no reader.
bool FileTable::readCutShort(int number) const noexcept {
    return number >= 1 && number <= kMaxFiles && files_[number].reader && files_[number].reader->stopped();
}

void FileTable::seekInput(int number, uint64_t offset) { reader(number).seek(offset); }

void FileTable::expectBytes(int number, uint64_t offset, std::string bytes) {
    reader(number).expectBytes(offset, std::move(bytes));
}

FileTable::InputFacts FileTable::inputFacts(int number, size_t count) { return reader(number).facts(count); }

std::string FileTable::bytesBefore(int number, size_t count) { return reader(number).bytesBefore(count); }

std::string FileTable::firstBytesRead(int number, uint64_t& from) { return reader(number).firstBytesRead(from); }

std::optional<uint64_t> FileTable::unendedLineStart(int number) const noexcept {
    // Goes round get(), which throws, because an exception leaving a noexcept function would end
    // the program.
    if (number < 1 || number > kMaxFiles || !files_[number].reader) return std::nullopt;
    return files_[number].reader->unendedLineStart();
}

void FileTable::writeLine(int number, std::string_view text) { writer(number).writeLine(text); }

void FileTable::gatherOutput(int number, size_t bytes) { writer(number).gather(bytes); }

namespace {
// The lookup that does not throw, shared by the noexcept output queries; writer() is its throwing
// counterpart. As a template it takes the slot array without having to name its type.
template <class Slots>
ResultWriter* openWriter(Slots& files, int number) noexcept {
    return number >= 1 && number <= FileTable::kMaxFiles ? files[number].writer.get() : nullptr;
}
}  // namespace

bool FileTable::outputDue(int number) noexcept {
    const ResultWriter* w = openWriter(files_, number);
    return w != nullptr && w->flushDue();
}

// Unlike outputDue, this throws when the number has no writer, so a caller unsure of the number
// can ask outputDue first.
void FileTable::flushOutput(int number) { writer(number).flush(); }

size_t FileTable::linesWaiting(int number) noexcept {
    const ResultWriter* w = openWriter(files_, number);
    return w != nullptr ? w->linesWaiting() : 0;
}

std::string_view FileTable::firstLineWaiting(int number) noexcept {
    const ResultWriter* w = openWriter(files_, number);
    return w != nullptr ? w->firstLineWaiting() : std::string_view();
}

void FileTable::dropWaiting(int number) noexcept {
    // Does nothing for a number without a writer, so it can be called while cleaning up after a
    // failed open.
    if (ResultWriter* w = openWriter(files_, number)) w->dropWaiting();
}

void FileTable::flushOutputsQuietly() noexcept {
    // Goes over all slots, not one number, since the reader that is about to wait does not know
    // which outputs belong to it.
    for (auto& slot : files_)
        if (slot.writer) slot.writer->flushQuietly();
}

void FileTable::close(int number) {
    // Closing a number that is not open throws BadFileNumber, so a second close of the same number
    // fails.
    Slot& slot = get(number);
    // The number is free whatever the close reports: the file is closed.
    std::unique_ptr<ResultWriter> writer = std::move(slot.writer);
    slot.reader.reset();
    // Called on the local pointer after the slot is emptied: an error thrown from here reaches the
    // caller, and the writer is still destroyed on the way out.
    if (writer) writer->close();
}

// Destroys the writers without calling their close(), so no error is reported from here; a caller
// who must know that the results were written has to close each output by number first.
void FileTable::closeAll() noexcept {
    for (auto& slot : files_) {
        slot.reader.reset();
        slot.writer.reset();
    }
}

bool FileTable::isOpen(int number) const noexcept {
    return number >= 1 && number <= kMaxFiles && static_cast<bool>(files_[number]);
}

uint64_t FileTable::lastLineDropped(int number) const noexcept {
    // 0 also stands for a number with no reader, so it does not by itself show that a file is
    // open; isOpen tells that. bytesRead answers the same way.
    if (number < 1 || number > kMaxFiles || !files_[number].reader) return 0;
    return files_[number].reader->lastLineDropped();
}

uint64_t FileTable::bytesRead(int number) const noexcept {
    if (number < 1 || number > kMaxFiles || !files_[number].reader) return 0;
    return files_[number].reader->bytesRead();
}

}  // namespace vigilog
