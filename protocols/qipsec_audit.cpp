// IPsec audit log: the shared log file and the event blocks written to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "qipsec.h"

namespace Quorvex {

namespace {

// Components of a relative name; "" and "." are dropped.
std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    std::stringstream in(name);
    std::string part;
    while (std::getline(in, part, '/'))
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

void refuse(const std::string& name, const std::string& why) {
    std::cerr << "In qipsec::init(), audit log \"" << name << "\" not opened : " << why << std::endl;
}

// Files this process has opened (and truncated) so far, each with its write lock.
std::mutex registry_lock;
std::map<std::pair<dev_t, ino_t>, std::shared_ptr<std::mutex>>& registry() {
    static std::map<std::pair<dev_t, ino_t>, std::shared_ptr<std::mutex>> files;
    return files;
}

std::string hex8(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool qauditlog::acceptable(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    std::stringstream in(name);
    std::string part;
    while (std::getline(in, part, '/'))
        if (part == "..") return false;
    return !components(name).empty();
}

std::shared_ptr<qauditlog> qauditlog::open(const std::string& name) {
    if (!acceptable(name)) {
        refuse(name, "the name must be a relative path to a file, without \"..\"");
        return nullptr;
    }
    const std::vector<std::string> parts = components(name);
    // Walk down from the working directory, creating what is missing and
    // following no symbolic link.
    int dir = AT_FDCWD;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (mkdirat(dir, parts[i].c_str(), 0775) != 0 && errno != EEXIST) {
            refuse(name, "cannot create directory \"" + parts[i] + "\" : " + std::strerror(errno));
            if (dir != AT_FDCWD) close(dir);
            return nullptr;
        }
        int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        if (dir != AT_FDCWD) close(dir);
        if (next < 0) {
            refuse(name, "\"" + parts[i] + "\" is not a directory : " + std::strerror(err));
            return nullptr;
        }
        dir = next;
    }
    // O_NONBLOCK keeps a FIFO planted under the name from blocking the open.
    int fd = openat(dir, parts.back().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                    0644);
    const int err = errno;
    if (dir != AT_FDCWD) close(dir);
    if (fd < 0) {
        refuse(name, std::strerror(err));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        refuse(name, "not a regular file");
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    std::lock_guard<std::mutex> guard(registry_lock);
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
    return std::shared_ptr<qauditlog>(new qauditlog(fd, lock));
}

qauditlog::~qauditlog() { close(fd); }

bool qauditlog::write(const std::string& text) {
    std::lock_guard<std::mutex> guard(*lock);
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void qipsec::audit(audit_t reason, qarray<uint8_t>& packet) {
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
    if (reason >= AUDIT_NO_SA && reason <= AUDIT_DUMMY)
        block += "IPsec Audit for " + EnumString<iana_t>::From(version) + reasons[reason] + "\n";
    else
        fail(5, SITE_AUDIT);
    block += "SPI  : 0x" + hex8(security->get_field<uint32_t>(SPI)) + "\n";
    block += "Time : " + currentDateTime() + "\n";
    block += "Source Address      : 0x" + security->get_field<qarray<uint8_t>>(SOURCE).to_string() + "\n";
    block += "Destination Address : 0x" + security->get_field<qarray<uint8_t>>(DESTINATION).to_string() + "\n";
    block += "Sequence Number     : 0x" + hex8(security->get_field<uint32_t>(SEQNUM)) + "\n";
    if (version == IPV6) {
        // A packet too short to hold the label must not change the packet's status.
        const uint32_t kept = status;
        const uint64_t label = get_field(LABEL, packet);
        status = kept;
        block += "Flow ID             : 0x" + hex8(label == UINT64_MAX ? 0 : label) + "\n";
    }
    block += "\n";
    auditlog->write(block);
}

}  // namespace Quorvex
