/*
 * Turns errno values, failed Qt file operations and caught exceptions into Chinese reasons. The
 * system's own text is appended in full-width parentheses when it adds something. chineseFor maps
 * an errno value to fixed Chinese text. ofFile recovers the errno by comparing Qt's error string
 * with strerror for each value in Known, and otherwise falls back on the QFileDevice error class.
 * ofException keeps an AppError's message as it is and reports std::bad_alloc as a lack of memory.
 */
#include "FileReason.h"

#include "AppError.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>
#include <new>

namespace filereason {

namespace {

// Several errno values share one text, such as EACCES and EPERM, or EMFILE and ENFILE. Anything
// unlisted gives nullptr, which ofErrno turns into a numbered generic text. EINVAL is listed here
// but not in Known, so ofFile never recognises it by its text.
const char *chineseFor(int errnum)
{
    switch (errnum) {
    case ENOSPC:
        return "磁盘已满";
    case EDQUOT:
        return "磁盘配额已用完";
    case EACCES:
    case EPERM:
        return "没有权限";
    case EROFS:
        return "磁盘是只读的，不能写入";
    case ENOENT:
        return "文件或文件夹不存在";
    case ENOTDIR:
        return "路径中的一项不是文件夹";
    case EISDIR:
        return "这是一个文件夹，不是文件";
    case ENOMEM:
        return "内存不足";
    case EFBIG:
        return "文件太大，超出了系统允许的大小";
    case EIO:
        return "读写磁盘出错";
    case ENAMETOOLONG:
        return "文件名太长";
    case EMFILE:
    case ENFILE:
        return "同时打开的文件太多";
    case EBUSY:
    case ETXTBSY:
        return "文件正被其他程序使用";
    case EEXIST:
        return "已有同名的文件";
    case ELOOP:
        return "符号链接循环或层数太多";
    case EXDEV:
        return "不能在不同的磁盘之间移动文件";
    case ENXIO:
    case ENODEV:
        return "设备不存在或不可用";
    case EAGAIN:
        return "文件暂时不能使用，请稍后再试";
    case EINVAL:
        return "系统不支持这个操作";
    case ESTALE:
        return "网络文件已失效";
    default:
        return nullptr;
    }
}

// The errno values whose system texts are recognised in Qt's error strings.
const int Known[] = {ENOSPC, EDQUOT, EACCES, EPERM,        EROFS,  ENOENT, ENOTDIR, EISDIR,
                     ENOMEM, EFBIG,  EIO,    ENAMETOOLONG, EMFILE, ENFILE, EBUSY,   ETXTBSY,
                     EEXIST, ELOOP,  EXDEV,  ENXIO,        ENODEV, EAGAIN, ESTALE};

QString systemText(int errnum)
{
    // The result is compared case-insensitively with QFileDevice::errorString in ofFile, and also
    // shown in parentheses after the Chinese text.
    return QString::fromLocal8Bit(std::strerror(errnum));
}

QString withSystemText(const QString &chinese, const QString &system)
{
    const QString s = system.trimmed();
    // A blank system text, or one equal to the Chinese, adds nothing, so only the Chinese is
    // returned. Otherwise the result looks like 没有权限（Permission denied）.
    if (s.isEmpty() || s == chinese) return chinese;
    return QStringLiteral("%1（%2）").arg(chinese, s);
}

} // namespace

QString ofErrno(int errnum)
{
    const char *chinese = chineseFor(errnum);
    // An unlisted errno keeps its number in the text: errnum 200 gives 系统错误 200, followed by
    // whatever strerror says about it.
    if (!chinese)
        return withSystemText(QStringLiteral("系统错误 %1").arg(errnum), systemText(errnum));
    return withSystemText(QString::fromUtf8(chinese), systemText(errnum));
}

QString ofFile(const QFileDevice &file)
{
    const QString text = file.errorString();
    // Qt's own texts for what it finds before asking the system.
    if (text == QLatin1String("Filename refers to a directory"))
        return withSystemText(QString::fromUtf8(chineseFor(EISDIR)), text);
    // strerror is called for every entry on each call. The first match wins, so the order of Known
    // decides when two values share one system text.
    for (const int e : Known) {
        if (text.compare(systemText(e), Qt::CaseInsensitive) == 0) return ofErrno(e);
    }
    const char *what = nullptr;
    // Reached only when no known system text matched. The Qt error class then picks a generic
    // Chinese text, and NoError returns at once without any system text.
    switch (file.error()) {
    case QFileDevice::NoError:
        return QStringLiteral("原因不明");
    case QFileDevice::ReadError:
        what = "读取文件出错";
        break;
    case QFileDevice::WriteError:
        what = "写入文件出错";
        break;
    case QFileDevice::OpenError:
        what = "不能打开文件";
        break;
    case QFileDevice::ResourceError:
        what = "系统资源不足（磁盘已满或内存不足）";
        break;
    case QFileDevice::RemoveError:
        what = "不能删除文件";
        break;
    case QFileDevice::RenameError:
        what = "不能重命名文件";
        break;
    case QFileDevice::CopyError:
        what = "不能复制文件";
        break;
    case QFileDevice::ResizeError:
        what = "不能改变文件大小";
        break;
    case QFileDevice::PermissionsError:
        what = "没有权限";
        break;
    default:
        what = "文件操作出错";
        break;
    }
    // "Unknown error" and the like say nothing more than the Chinese text.
    if (text.isEmpty() || text.compare(QLatin1String("Unknown error"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(what);
    // Any other Qt text, English or not, is kept in parentheses behind the generic Chinese text.
    return withSystemText(QString::fromUtf8(what), text);
}

QString outOfMemory()
{
    return QString::fromUtf8(chineseFor(ENOMEM));
}

QString ofException(const std::exception &e)
{
    // An AppError's message is taken as ready for the user, so no system text is added to it.
    if (const auto *app = dynamic_cast<const AppError *>(&e)) return app->message();
    if (dynamic_cast<const std::bad_alloc *>(&e)) return outOfMemory();
    // Any other exception gets a fixed internal-error text with what() appended, decoded as local
    // 8-bit text.
    return withSystemText(QStringLiteral("程序内部出错"), QString::fromLocal8Bit(e.what()));
}

} // namespace filereason
