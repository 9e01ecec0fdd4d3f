// IPsec audit log: the shared log file and the event blocks written to it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <utility>

#include "qipsec.h"
#include "qsafefile.h"

namespace Quorvex {

namespace {

// Reports on standard error; open returns null after each call.
void refuse(const std::string& name, const std::string& why) {
    std::cerr << "In qipsec::init(), audit log \"" << name << "\" not opened : " << why << std::endl;
}

// Files this process has opened (and truncated) so far, each with its write lock.
std::mutex registry_lock;
// Entries are keyed by device and inode, so two names for one file share a lock and the file is
// truncated once per process.
std::map<std::pair<dev_t, ino_t>, std::shared_ptr<std::mutex>>& registry() {
    static std::map<std::pair<dev_t, ino_t>, std::shared_ptr<std::mutex>> files;
    return files;
}

// At least 8 zero-padded hex digits; larger values print more.
std::string hex8(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool qauditlog::acceptable(const std::string& name) { return safefile::writable_name(name); }

std::shared_ptr<qauditlog> qauditlog::open(const std::string& name) {
    std::string why;
    const int fd = safefile::open_write(name, true, why);
    if (fd < 0) {
        refuse(name, why);
        return nullptr;
    }
    struct stat st {};
    // The device and inode from fstat are the file's key in the registry.
    if (fstat(fd, &st) != 0) {
        refuse(name, std::strerror(errno));
        close(fd);
        return nullptr;
    }

    // The lock is held across lookup, truncation and insertion, so two threads opening a new file
    // cannot both truncate it.
    std::lock_guard<std::mutex> guard(registry_lock);
    // operator[] inserts an empty entry; a failed truncation erases it, so a later open tries
    // again.
    auto& lock = registry()[{st.st_dev, st.st_ino}];
    if (!lock) {
        // First open by this process: earlier content goes.
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            refuse(name, std::strerror(errno));
            registry().erase({st.st_dev, st.st_ino});
            return nullptr;
        }
        lock = std::make_shared<std::mutex>();
    }
    // Each log object has its own descriptor, closed by its destructor, but all objects for one
    // file share the mutex.
    return std::shared_ptr<qauditlog>(new qauditlog(fd, lock));
}

qauditlog::~qauditlog() { close(fd); }

bool qauditlog::write(const std::string& text) {
    // The shared mutex keeps blocks from different log objects on one file from interleaving.
    std::lock_guard<std::mutex> guard(*lock);
    return safefile::write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void qipsec::audit(audit_t reason, qarray<uint8_t>& packet) {
    // Without a log, a record or the AUDIT flag, nothing is written.
    if (!auditlog || !security || !security->get_field<bool>(AUDIT)) return;
    static const char* const reasons[] = {
        " : No valid Security Association exists for this session",
        " : Apparent fragment received",
        " : Attempt to transmit packet rollover",
        " : Received packet failed anti-replay check",
        " : Received packet failed ICV check",
        " : Received IPV6 packet with format errors",
        " : Received DUMMY packet (NH=0x59)",
    };
    const iana_t version = security->get_field<iana_t>(VERSION);
    std::string block;
    // A reason out of range gives no heading line and an error status, yet the rest of the block
    // is still written.
    if (reason >= AUDIT_NO_SA && reason <= AUDIT_DUMMY)
        block += "IPsec Audit for " + EnumString<iana_t>::From(version) + reasons[reason] + "\n";
    else
        fail(ERR_PROGRAMMING, SITE_AUDIT);
    block += "SPI  : 0x" + hex8(security->get_field<uint32_t>(SPI)) + "\n";
    block += "Time : " + currentDateTime() + "\n";
    block += "Source Address      : 0x" + security->get_field<qarray<uint8_t>>(SOURCE).to_string() + "\n";
    block +=
        "Destination Address : 0x" + security->get_field<qarray<uint8_t>>(DESTINATION).to_string() + "\n";
    block += "Sequence Number     : 0x" + hex8(security->get_field<uint32_t>(SEQNUM)) + "\n";
    if (version == IPV6) {
        // A packet too short to hold the label must not change the packet's status.
        const uint32_t kept = status;
        const uint64_t label = get_field(LABEL, packet);
        status = kept;
        // A failed read (all ones) is printed as 0.
        block += "Flow ID             : 0x" + hex8(label == UINT64_MAX ? 0 : label) + "\n";
    }
    block += "\n";
    auditlog->write(block);
}

}  // namespace Quorvex
