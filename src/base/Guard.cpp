#include "Guard.h"

#include "AppError.h"
#include "AppState.h"
#include "FileReason.h"

QString failureText(const std::exception &e)
{
    return filereason::ofException(e);
}

bool guarded(const std::function<void()> &work, const QString &message, Prompter::Icon icon)
{
    QString text;
    try {
        work();
        return true;
    } catch (const Cancelled &) {
        return false; // already told and answered
    } catch (const std::exception &e) {
        text = message.isEmpty() ? failureText(e) : message;
    } catch (...) {
        text = message.isEmpty() ? QStringLiteral("发生未知错误。") : message;
    }
    if (icon == Prompter::Icon::Error || icon == Prompter::Icon::Warning) Prompter::countFailure();
    prompter().message(AppTitle(), text, icon, Prompter::Ok, Prompter::Ok);
    return false;
}

bool guardedWithReason(const std::function<void()> &work, const QString &message)
{
    QString reason;
    try {
        work();
        return true;
    } catch (const Cancelled &) {
        return false;
    } catch (const std::exception &e) {
        reason = failureText(e);
    } catch (...) {
        reason = QStringLiteral("发生未知错误。");
    }
    prompter().error(reason.isEmpty() ? message : message + QLatin1Char('\n') + reason);
    return false;
}
