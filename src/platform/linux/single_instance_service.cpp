#include "platform/linux/single_instance_service.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>

namespace nimbra::platform::linux_desktop {
namespace {

// The running instance keeps the lock until the process ends, however long
// the objects that made it live: its descriptor is let go of, never closed.
void serve_second_starts(const AppHandle& app, std::unique_ptr<InstanceLock> lock,
                         const std::filesystem::path& socket_path, const SecondStartCallback& on_second_start) {
    (void)lock->release();
    // The callback runs on the main thread; the sender is answered only
    // after it has.
    (void)listen_for_second_starts(socket_path, [app, on_second_start](SecondStart start) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        app.shell().run_on_main_thread([app, on_second_start, start = std::move(start), done] {
            on_second_start(app, start);
            done->set_value();
        });
        finished.wait();
    });
}

}  // namespace

app::Service single_instance_service(SecondStartCallback on_second_start) {
    return [on_second_start](const AppHandle& app) -> Result<void> {
        auto check = check_instance(app.config().identifier);
        if (check.handed_over) {
            app.shell().cleanup_before_exit();
            std::fflush(nullptr);
            std::_Exit(0);
        }
        if (check.lock) serve_second_starts(app, std::move(check.lock), check.socket_path, on_second_start);
        return {};
    };
}

app::Service launched_instance_service(SecondStartCallback on_second_start, std::unique_ptr<InstanceLock> lock) {
    auto held = std::make_shared<std::unique_ptr<InstanceLock>>(std::move(lock));
    return [held, on_second_start](const AppHandle& app) -> Result<void> {
        if (!*held) return {};
        const auto& identifier = app.config().identifier;
        const auto folder = instance_folder(identifier);
        if (!folder) return {};
        serve_second_starts(app, std::move(*held), *folder / (identifier + "-siw"), on_second_start);
        return {};
    };
}

}  // namespace nimbra::platform::linux_desktop
