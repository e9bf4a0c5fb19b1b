#pragma once

#include <QString>

#include <exception>

class QFileDevice;

// What went wrong with a file, said in Chinese the way a user understands it ("磁盘已满"), with
// the system's own text in parentheses where it adds something. Every message about reading or
// writing a file takes its reason from here, so no English text of the system reaches the user
// alone.
namespace filereason {

// For an errno value.
QString ofErrno(int errnum);
// For a failed Qt file operation: Qt keeps only the system's text, which is mapped back.
QString ofFile(const QFileDevice &file);
// For std::bad_alloc and its kind.
QString outOfMemory();
// For any failure caught while a file was read or written: AppError keeps its own text,
// std::bad_alloc says the memory ran out, other failures say what they are.
QString ofException(const std::exception &e);

} // namespace filereason
