/*
 * Raises the calling thread's priority and asks that threads and programs it starts inherit it;
 * only an outright refusal becomes an error, and any other grant counts as success.
 */
#include "platform/linux/raised_thread_priorities.h"

#include "platform/linux/thread_priority.h"

namespace zorvo {

Status RaisedThreadPriorities::raise_calling_thread_and_its_children() {
    PriorityRequest request;
    request.children_inherit = true;
    PriorityOutcome outcome = raise_calling_thread_priority(request);
    if (outcome.grant == PriorityGrant::refused) return AppError::message(outcome.refusal);
    return {};
}

}  // namespace zorvo
