#pragma once
// The task detail screen as the browser's task handler opens it.
class Task;

namespace Telv_task_view {
// From row 3: the space, its kernel-user areas, its memory use and its images.
void details(Task *t);
}
