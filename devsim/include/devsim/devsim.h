/* The control API of the simulated USB bus, for programs linked against devsim's
 * libusb-1.0.so.0 (the unit tests). Every call is thread-safe. The same operations reach a
 * running program through its control socket (DEVSIM_SOCKET, tool devsim-ctl).
 *
 * Results: >= 0 on success, a negative DEVSIM_ERROR_* otherwise. Functions that produce text
 * write it like snprintf (always NUL-terminated when size > 0) and return the length of the whole
 * text, so a caller can retry with a larger buffer. */
#ifndef DEVSIM_DEVSIM_H
#define DEVSIM_DEVSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEVSIM_EXPORT __attribute__((visibility("default")))

enum devsim_error {
    DEVSIM_ERROR_INVALID = -1,   /* malformed command or argument */
    DEVSIM_ERROR_NOT_FOUND = -2, /* no such device or model */
    DEVSIM_ERROR_FAILED = -3,    /* the model or the bus refused; the reply text says why */
    DEVSIM_ERROR_UNKNOWN = -4    /* the device has no such command */
};

/* Plugs a model: "name [key=value ...]" (see devsim-ctl plug). Returns the new device id (> 0). */
DEVSIM_EXPORT int devsim_plug(const char *spec);
/* Unplugs a device for good (its libusb devices answer LIBUSB_ERROR_NO_DEVICE). */
DEVSIM_EXPORT int devsim_unplug(int device);
/* Unplugs every device. */
DEVSIM_EXPORT void devsim_unplug_all(void);
/* Takes a device off the bus; with return_after_ms >= 0 it re-enumerates after that delay. */
DEVSIM_EXPORT int devsim_leave_bus(int device, int return_after_ms);
/* Brings a device that left the bus back at once. */
DEVSIM_EXPORT int devsim_return_to_bus(int device);
/* 1 when the device is on the bus, 0 when off it, < 0 when there is no such device. */
DEVSIM_EXPORT int devsim_on_bus(int device);

/* Runs one control command, exactly as the control socket does ("plug ...", "list",
 * "log", "fault ...", "<device> <model command> ...", "help"). Returns 0 or an error; the reply
 * text (or the error's text) goes to `reply`. */
DEVSIM_EXPORT int devsim_control(const char *command_line, char *reply, size_t size);
/* Runs a model's own command on one device: devsim_command(3, "input 01 02 03", ...). */
DEVSIM_EXPORT int devsim_command(int device, const char *command_line, char *reply, size_t size);

/* ---- Transfer log: every transfer any libusb context of this process submitted, in order. */

enum devsim_log_kind {
    DEVSIM_LOG_TRANSFER = 0, /* a transfer */
    DEVSIM_LOG_RESET = 1,    /* libusb_reset_device */
    DEVSIM_LOG_NOTE = 2      /* plug, unplug, bus departure and return, notes of models */
};

#define DEVSIM_LOG_PENDING (-1) /* status of a transfer not yet completed */

struct devsim_log_entry {
    uint64_t sequence;        /* unique, increasing */
    uint64_t submit_us;       /* microseconds since the bus started */
    uint64_t complete_us;     /* 0 while pending */
    int device;               /* device id */
    int kind;                 /* enum devsim_log_kind */
    int type;                 /* enum libusb_transfer_type */
    int endpoint;             /* bEndpointAddress (0 for control) */
    unsigned char setup[8];   /* the setup packet of a control transfer, as sent */
    int length;               /* data bytes asked for / offered (without the setup packet) */
    int actual_length;        /* data bytes transferred */
    int status;               /* enum libusb_transfer_status, or DEVSIM_LOG_PENDING */
    size_t data_length;       /* bytes logged: OUT what was sent, IN what came back (capped) */
    char note[128];           /* text of DEVSIM_LOG_NOTE entries */
};

/* Number of entries kept (the oldest go first beyond DEVSIM_LOG_LIMIT, default 100000). */
DEVSIM_EXPORT size_t devsim_log_count(void);
/* Entry `index` (0 = oldest kept). Returns 0 or DEVSIM_ERROR_NOT_FOUND. */
DEVSIM_EXPORT int devsim_log_get(size_t index, struct devsim_log_entry *entry);
/* Copies up to `size` bytes of entry `index`'s data; returns its data_length or an error. */
DEVSIM_EXPORT int devsim_log_data(size_t index, unsigned char *data, size_t size);
DEVSIM_EXPORT void devsim_log_clear(void);

/* ---- Faults, applied by the bus to transfers of one device before its model sees them. */

enum devsim_fault_kind {
    DEVSIM_FAULT_STALL = 1,      /* the transfer stalls (LIBUSB_TRANSFER_STALL) */
    DEVSIM_FAULT_TIMEOUT = 2,    /* the device never answers: the transfer times out */
    DEVSIM_FAULT_SHORT = 3,      /* the model answers, but at most short_length bytes get through */
    DEVSIM_FAULT_DISCONNECT = 4, /* the model receives the transfer, then the device leaves the
                                    bus before answering (LIBUSB_TRANSFER_NO_DEVICE); it comes
                                    back after return_after_ms when that is >= 0 */
    DEVSIM_FAULT_ERROR = 5       /* the transfer fails (LIBUSB_TRANSFER_ERROR) */
};

#define DEVSIM_MATCH_ANY (-1)

struct devsim_fault {
    int kind;            /* enum devsim_fault_kind */
    int endpoint;        /* bEndpointAddress (0 = control) or DEVSIM_MATCH_ANY */
    int request_type;    /* control: bmRequestType, or DEVSIM_MATCH_ANY */
    int request;         /* control: bRequest, or DEVSIM_MATCH_ANY */
    int value;           /* control: wValue, or DEVSIM_MATCH_ANY */
    int skip;            /* matching transfers let through before the fault applies */
    int count;           /* transfers it applies to, 0 = every one from then on */
    int short_length;    /* DEVSIM_FAULT_SHORT */
    int return_after_ms; /* DEVSIM_FAULT_DISCONNECT: < 0 stays away */
};

/* Fills a fault that matches every transfer, once, and stays away after a disconnect. */
DEVSIM_EXPORT void devsim_fault_init(struct devsim_fault *fault, int kind);
/* Adds a fault to a device; returns its id (> 0). */
DEVSIM_EXPORT int devsim_inject_fault(int device, const struct devsim_fault *fault);
/* Removes a device's faults (all devices with device 0). */
DEVSIM_EXPORT int devsim_clear_faults(int device);

#ifdef __cplusplus
}
#endif

#endif
