/*
 * Runs user work under a catch-all, and turns any failure that escapes into a message box, or into
 * text for callers already inside a catch block.
 */
#include "Guard.h"

#include "AppError.h"
#include "AppState.h"
#include "FileReason.h"

QString failureText(const std::exception &e)
{
    return filereason::ofException(e);
}

QString withCaughtReason(const QString &message)
{
    QString reason;
    try {
        // Rethrows the exception being handled so it can be sorted by type. Called outside a catch
        // block there is no such exception, and this throw ends the program through
        // std::terminate. A non-standard exception leaves the reason empty, so only the message is
        // returned.
        throw;
    } catch (const std::exception &e) {
        reason = failureText(e);
    } catch (...) {
    }
    return reason.isEmpty() ? message : message + QLatin1Char('\n') + reason;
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
    // Only error and warning icons count as failures. An information icon is shown without being
    // counted.
    if (icon == Prompter::Icon::Error || icon == Prompter::Icon::Warning) Prompter::countFailure();
    prompter().message(AppTitle(), text, icon, Prompter::Ok, Prompter::Ok);
    return false;
}

bool guardedWithReason(const std::function<void()> &work, const QString &message,
                       Prompter::Icon icon)
{
    QString reason;
    try {
        work();
        return true;
    } catch (const Cancelled &) {
        return false;
    } catch (const std::exception &e) {
        // Unlike guarded, the failure's reason is always added under the fixed message, and a
        // non-standard exception gets the generic unknown-error text as its reason.
        reason = failureText(e);
    } catch (...) {
        reason = QStringLiteral("发生未知错误。");
    }
    if (icon == Prompter::Icon::Error || icon == Prompter::Icon::Warning) Prompter::countFailure();
    prompter().message(AppTitle(),
                       reason.isEmpty() ? message : message + QLatin1Char('\n') + reason, icon,
                       Prompter::Ok, Prompter::Ok);
    return false;
}
