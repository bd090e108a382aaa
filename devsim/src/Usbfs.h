// The rules of the Linux kernel's usbfs that stand between a program's device handle and the
// device: interface claims (the explicit ones, and the claim of an interface a program uses
// without one), the checks a URB passes before the device sees it, and how libusb's Linux
// backend turns the errno of a refused request into its own error codes.
//
// The checks return 0 or the positive errno the kernel's ioctl would set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core.h"

namespace devsim::usbfs {

// libusb's Linux backend hands the kernel at most this many packets per isochronous URB.
constexpr int kIsoPacketsPerUrb = 128;
// The longest isochronous packet libusb submits at all (kernels since 5.2).
constexpr unsigned kMaxIsoPacketLength = 98304;

// The interface that has `endpoint` in any of its alternate settings of the active
// configuration (null: unconfigured), or -ESRCH (unconfigured), -EINVAL (no endpoint address),
// -ENOENT (no such endpoint).
int interfaceOfEndpoint(const ConfigLayout* active, unsigned endpoint);

// Claims an interface for a handle: 0 (also when the handle holds it already), EINVAL, ENOENT
// (no such interface), EBUSY (a kernel driver or another handle holds it).
int claim(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle, unsigned iface);

// The claim of libusb's auto-detach: one request that detaches any kernel driver but usbfs and
// claims. 0, EINVAL (no such interface), EBUSY (usbfs holds it, even for this handle);
// `detached` tells whether a kernel driver went.
int disconnectAndClaim(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle,
                       unsigned iface, bool& detached);

// The handle may use the interface: an interface it holds, or one that it does not hold and
// that is free, which usbfs claims for it there and then (and keeps until the handle closes).
int claimForUse(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle, unsigned iface);

// The handle's file closes: every interface it holds goes free; no kernel driver comes back.
void releaseAll(Attachment& att, const libusb_device_handle* handle);

// A control request's recipient: an interface, or the interface of an endpoint, must be usable
// by the handle (vendor requests and requests to the device or endpoint 0 go through).
int checkControlRecipient(Attachment& att, const ConfigLayout* active, const libusb_device_handle* handle,
                          const SetupPacket& setup);

// A bulk, interrupt or isochronous URB on an endpoint of the active settings: the transfer type
// fits the endpoint (a bulk transfer may go to an interrupt endpoint, not the other way round),
// the endpoint has a packet size, and every isochronous packet fits what the endpoint carries
// per service interval. `laterUrbRefused` is set when only a packet past libusb's first URB is
// too long: libusb then reports the submission as done and fails the transfer.
int checkUrb(const libusb_transfer& transfer, const EndpointLayout& endpoint, Speed speed, bool& laterUrbRefused);

// The longest isochronous packet the kernel accepts on the endpoint at the device's speed:
// wMaxPacketSize with its extra transactions (high speed), times bMaxBurst + 1 and Mult + 1 of
// the SuperSpeed companion, or the SuperSpeedPlus isochronous companion's bytes per interval.
std::size_t isoPacketLimit(const EndpointLayout& endpoint, Speed speed);

// libusb_submit_transfer's result for a URB the kernel refused with `error`, as libusb's Linux
// backend gives it for the transfer type (errno is left as the ioctl left it).
int submitError(libusb_context* ctx, uint8_t transferType, int error);

}  // namespace devsim::usbfs
