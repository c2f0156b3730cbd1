/*
 * Recovers a readable reason from a captured exception by rethrowing it locally and catching it by
 * type; the exception pointer must not be null.
 */
#include "modules/helpers/Answer.h"

#include "platform/foundation/Console.h"

namespace vardenix::modules::helpers {

std::string reasonOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // An empty what() is answered as an empty text here, whereas reasonOr replaces it with its
        // fallback.
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::string reasonOr(const std::exception_ptr& failure, const std::string& fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return *e.what() != '\0' ? std::string(e.what()) : fallback;
    } catch (...) {
        return fallback;
    }
}

void reportThrowingCallback(const std::string& operation, const std::exception_ptr& failure)
{
    platform::Console::line("Vardenix: the host's callback of " + operation + " threw: " + reasonOf(failure));
}

}  // namespace vardenix::modules::helpers
