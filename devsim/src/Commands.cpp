// The command language of the control socket, devsim-ctl and devsim_control().
#include <cstdio>

#include "Bus.h"
#include "TextTools.h"

namespace devsim {

namespace {

// Turns one line of text into a call on the bus and a text reply. runCommand splits the line into
// words, tries the bus's own commands first, and passes what is left to a device's model through
// modelCommand. Results follow one convention: a negative code means failure with the reason in
// the reply, and 0 means success with the output there, which may be empty. Device state is read
// under the slot's model lock, while the bus methods called from here are entered with no lock
// held.
const char kHelp[] =
    "bus commands:\n"
    "  models                          the models that can be plugged\n"
    "  plug <model> [key=value ...]    plug a device (bus=N port=A[.B..] speed=low|full|high|super\n"
    "                                  access=denied: opening fails as without write access to the\n"
    "                                  device node; and the model's own options); prints its id\n"
    "  unplug <id>|all                 unplug for good\n"
    "  list                            the plugged devices\n"
    "  leave <id> [return-ms]          take a device off the bus (back after return-ms)\n"
    "  return <id>                     bring a device back onto the bus\n"
    "  log [N|clear]                   the transfer log (the last N entries)\n"
    "  fault <id> stall|timeout|short|disconnect|error [ep=E] [type=T] [request=R] [value=V]\n"
    "        [skip=N] [count=N] [length=N] [return=MS]\n"
    "                                  fault the next matching transfer(s) of a device\n"
    "  faults clear [<id>]             remove the faults (of one device)\n"
    "  <id> <command> [args ...]       a command of the device's model ('<id> help' lists them)\n"
    "  <command> [args ...]            the same, when exactly one device is plugged\n";

// Accepts 1 to 1000000 and writes id only on success. Callers rely on both: an id that starts at 0
// is still 0 after a failed parse, and 0 can never name a device.
bool parseId(const std::string& word, int& id)
{
    long long v = 0;
    if (!parseInteger(word, v) || v <= 0 || v > 1000000)
        return false;
    id = static_cast<int>(v);
    return true;
}

// Replaces the whole reply, dropping any partial output, and hands the code back so that a caller
// can fail in a single return statement.
int error(std::string& reply, int code, const std::string& text)
{
    reply = text;
    return code;
}

// Returns 0 for an unknown name. The fault command tests the result as a boolean, so no real kind
// may have the value 0.
int faultKind(const std::string& name)
{
    if (name == "stall") return DEVSIM_FAULT_STALL;
    if (name == "timeout") return DEVSIM_FAULT_TIMEOUT;
    if (name == "short") return DEVSIM_FAULT_SHORT;
    if (name == "disconnect") return DEVSIM_FAULT_DISCONNECT;
    if (name == "error") return DEVSIM_FAULT_ERROR;
    return 0;
}

}  // namespace

std::string Bus::listText()
{
    std::string out;
    // Each shared pointer in the list keeps its slot alive even if the device is unplugged during
    // the loop. Locks are taken one slot at a time, so the listing is not a single snapshot of all
    // devices.
    for (const auto& s : slots()) {
        std::lock_guard<std::recursive_mutex> lock(s->modelLock);
        char line[200];
        std::string ports;
        // Joins the port path with dots: ports {1, 4, 2} give "1.4.2".
        for (std::size_t i = 0; i < s->ports.size(); ++i)
            ports += (i ? "." : "") + std::to_string(s->ports[i]);
        // A null current means the device is plugged but off the bus. Address and ids belong to
        // the enumeration, so the other branch leaves them out.
        if (s->current) {
            const libusb_device_descriptor& d = s->current->deviceDescriptor;
            std::snprintf(line, sizeof line, "%d %s bus %u port %s address %u id %04x:%04x on-bus", s->id,
                          s->model->modelName().c_str(), s->bus_, ports.c_str(), s->current->address, d.idVendor,
                          d.idProduct);
        } else {
            std::snprintf(line, sizeof line, "%d %s bus %u port %s off-bus", s->id, s->model->modelName().c_str(),
                          s->bus_, ports.c_str());
        }
        out += line;
        // Appended to the string rather than formatted into line, so the buffer's 200 bytes don't
        // limit the summary's length.
        const std::string summary = s->model->summary();
        if (!summary.empty())
            out += " " + summary;
        out += '\n';
    }
    return out;
}

// Runs words[0] as a command of the model, with the remaining words as its arguments. The model
// lock is held throughout, so the command can't interleave with other work that takes this lock.
int Bus::modelCommand(int id, const std::vector<std::string>& words, std::string& reply)
{
    std::shared_ptr<Slot> s = slot(id);
    if (!s)
        return error(reply, DEVSIM_ERROR_NOT_FOUND, "no device " + std::to_string(id));
    if (words.empty())
        return error(reply, DEVSIM_ERROR_INVALID, "no command");
    std::lock_guard<std::recursive_mutex> lock(s->modelLock);
    // The device may have been unplugged between the lookup and taking the lock. The shared
    // pointer still keeps the slot valid then, so plugged has to be tested again here.
    if (!s->plugged)
        return error(reply, DEVSIM_ERROR_NOT_FOUND, "no device " + std::to_string(id));
    const std::vector<std::string> args(words.begin() + 1, words.end());
    CommandResult result;
    // An exception from the model becomes an ordinary failed command, with its message as the
    // reply.
    try {
        result = s->model->command(words[0], args);
    } catch (const std::exception& e) {
        return error(reply, DEVSIM_ERROR_FAILED, e.what());
    }
    // The model gets the first chance to answer "help" itself. The list is built from commands()
    // only when it reports the word as unknown.
    if (result.status == CommandResult::Status::Unknown && words[0] == "help") {
        std::string text;
        for (const CommandInfo& c : s->model->commands())
            text += "  " + c.name + (c.usage.empty() ? "" : " " + c.usage) + "\n      " + c.description + "\n";
        reply = text.empty() ? "the model has no commands\n" : text;
        return 0;
    }
    switch (result.status) {
    case CommandResult::Status::Ok:
        reply = result.text;
        return 0;
    case CommandResult::Status::Error:
        return error(reply, DEVSIM_ERROR_FAILED, result.text);
    case CommandResult::Status::Unknown:
        break;
    }
    return error(reply, DEVSIM_ERROR_UNKNOWN,
                 "unknown command '" + words[0] + "' for " + s->model->modelName() + " (try: " +
                     std::to_string(id) + " help)");
}

// The order of the tests decides who gets a word. Bus commands come first, so with one device
// plugged "log" still means the transfer log, and a model command of that name needs the "<id>
// log" form.
int Bus::runCommand(const std::string& line, std::string& reply)
{
    reply.clear();
    const std::vector<std::string> w = splitWords(line);
    if (w.empty())
        return error(reply, DEVSIM_ERROR_INVALID, "empty command (try: help)");
    const std::string& cmd = w[0];
    int id = 0;

    if (cmd == "help") {
        reply = kHelp;
        return 0;
    }
    if (cmd == "models") {
        for (const ModelInfo& m : registeredModels())
            reply += m.name + "  " + m.description + "\n";
        return 0;
    }
    if (cmd == "plug") {
        if (w.size() < 2)
            return error(reply, DEVSIM_ERROR_INVALID, "usage: plug <model> [key=value ...]");
        std::string text;
        // A negative result is an error code explained in text; anything else is the new device's
        // id.
        const int rc = plugSpec(joinWords(w, 1), &text);
        if (rc < 0)
            return error(reply, rc, text);
        reply = std::to_string(rc) + "\n";
        return 0;
    }
    if (cmd == "unplug") {
        if (w.size() == 2 && w[1] == "all") {
            unplugAll();
            return 0;
        }
        if (w.size() != 2 || !parseId(w[1], id))
            return error(reply, DEVSIM_ERROR_INVALID, "usage: unplug <id>|all");
        const int rc = unplug(id);
        return rc < 0 ? error(reply, rc, "no device " + w[1]) : 0;
    }
    if (cmd == "list") {
        reply = listText();
        return 0;
    }
    if (cmd == "leave" || cmd == "return") {
        // Stays -1 when no return time is given, which keeps that case apart from an explicit 0.
        long long ms = -1;
        if (w.size() < 2 || !parseId(w[1], id) || (cmd == "return" && w.size() != 2)
            || (w.size() == 3 && (!parseInteger(w[2], ms) || ms < 0)) || w.size() > 3)
            return error(reply, DEVSIM_ERROR_INVALID, "usage: leave <id> [return-ms] | return <id>");
        const int rc = cmd == "leave" ? leave(id, static_cast<int>(ms)) : returnToBus(id);
        return rc < 0 ? error(reply, rc, rc == DEVSIM_ERROR_NOT_FOUND ? "no device " + w[1] : "it did not enumerate")
                      : 0;
    }
    if (cmd == "log") {
        if (w.size() == 2 && w[1] == "clear") {
            log_.clear();
            return 0;
        }
        long long last = -1;
        if (w.size() > 2 || (w.size() == 2 && (!parseInteger(w[1], last) || last < 0)))
            return error(reply, DEVSIM_ERROR_INVALID, "usage: log [N|clear]");
        const std::vector<LogEntry> entries = log_.snapshot();
        std::size_t first = 0;
        // With 10 entries, "log 3" starts at index 7 and prints the last three. "log 0" prints
        // nothing, and an N of 10 or more leaves first at 0 and prints everything.
        if (last >= 0 && static_cast<std::size_t>(last) < entries.size())
            first = entries.size() - static_cast<std::size_t>(last);
        for (std::size_t i = first; i < entries.size(); ++i)
            reply += TransferLog::format(entries[i]) + "\n";
        return 0;
    }
    if (cmd == "fault") {
        int kind = 0;
        if (w.size() < 3 || !parseId(w[1], id) || !(kind = faultKind(w[2])))
            return error(reply, DEVSIM_ERROR_INVALID,
                         "usage: fault <id> stall|timeout|short|disconnect|error [key=value ...]");
        devsim_fault f;
        // Fills in the defaults first, so the options below overwrite only the fields they name.
        // If a key is repeated, the last one wins.
        devsim_fault_init(&f, kind);
        for (std::size_t i = 3; i < w.size(); ++i) {
            const std::size_t eq = w[i].find('=');
            long long v = 0;
            // The upper bound makes the cast to int below lossless, and -1 is the only negative
            // value let through. The number is checked before the key, so an unknown key with a
            // bad number is reported as a bad option.
            if (eq == std::string::npos || !parseInteger(w[i].substr(eq + 1), v) || v < -1 || v > 0x7fffffff)
                return error(reply, DEVSIM_ERROR_INVALID, "bad fault option '" + w[i] + "'");
            const std::string key = w[i].substr(0, eq);
            const int value = static_cast<int>(v);
            if (key == "ep" || key == "endpoint") f.endpoint = value;
            else if (key == "type") f.request_type = value;
            else if (key == "request") f.request = value;
            else if (key == "value") f.value = value;
            else if (key == "skip") f.skip = value;
            else if (key == "count") f.count = value;
            else if (key == "length") f.short_length = value;
            else if (key == "return") f.return_after_ms = value;
            else return error(reply, DEVSIM_ERROR_INVALID, "unknown fault option '" + key + "'");
        }
        // Reached only once every option has parsed, so a line with a mistake injects nothing.
        const int rc = injectFault(id, f);
        if (rc < 0)
            return error(reply, rc, rc == DEVSIM_ERROR_NOT_FOUND ? "no device " + w[1] : "bad fault");
        reply = std::to_string(rc) + "\n";
        return 0;
    }
    if (cmd == "faults") {
        if (w.size() < 2 || w[1] != "clear" || w.size() > 3 || (w.size() == 3 && !parseId(w[2], id)))
            return error(reply, DEVSIM_ERROR_INVALID, "usage: faults clear [<id>]");
        // Without an id this passes 0, which parseId never yields, to ask for the faults of all
        // devices.
        const int rc = clearFaults(id);
        return rc < 0 ? error(reply, rc, "no device " + w[2]) : 0;
    }
    // "2 reset now" runs the words {reset, now} on device 2. A bare "2" passes no words and gets
    // modelCommand's "no command" error.
    if (parseId(cmd, id))
        return modelCommand(id, std::vector<std::string>(w.begin() + 1, w.end()), reply);
    // A longer spelling of the same thing: "dev 2 reset" equals "2 reset". With fewer than three
    // words it falls through, and "dev" is treated like any other word.
    if (cmd == "dev" && w.size() >= 3 && parseId(w[1], id))
        return modelCommand(id, std::vector<std::string>(w.begin() + 2, w.end()), reply);
    const std::vector<std::shared_ptr<Slot>> all = slots();
    // No id was given, so the whole line goes to the only device, first word included. With
    // several plugged the target would be ambiguous, and the error asks for an id instead.
    if (all.size() == 1)
        return modelCommand(all.front()->id, w, reply);
    return error(reply, DEVSIM_ERROR_UNKNOWN,
                 all.empty() ? "unknown command '" + cmd + "' (try: help)"
                             : "unknown command '" + cmd + "'; name the device: <id> " + cmd + " ...");
}

}  // namespace devsim
