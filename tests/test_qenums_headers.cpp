// The name-table headers next to the standard, POSIX, Crypto++ and tinyxml2 headers
// that our units include: no macro may rewrite an enumerator and no enumerator may
// clash with a name of theirs. The Quorvex headers come last on purpose.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip6.h>
#include <netinet/ip_icmp.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Crypto++ declares MD5 inside its Weak namespace only when this macro is defined before its
// headers are included. The CryptoPP::Weak::MD5 check below depends on that.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/arc4.h>
#include <cryptopp/aria.h>
#include <cryptopp/camellia.h>
#include <cryptopp/ccm.h>
#include <cryptopp/chacha.h>
#include <cryptopp/chachapoly.h>
#include <cryptopp/cmac.h>
#include <cryptopp/crc.h>
#include <cryptopp/des.h>
#include <cryptopp/dsa.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hex.h>
#include <cryptopp/hkdf.h>
#include <cryptopp/hmac.h>
#include <cryptopp/integer.h>
#include <cryptopp/lubyrack.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oaep.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/poly1305.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/seed.h>
#include <cryptopp/serpent.h>
#include <cryptopp/sha.h>
#include <cryptopp/sha3.h>
#include <cryptopp/shake.h>
#include <cryptopp/sm3.h>
#include <cryptopp/sm4.h>
#include <cryptopp/xed25519.h>
#include <gtest/gtest.h>

#include "qenums.h"

using namespace Quorvex;

// Each check names a Quorvex enumerator bare, through the using directive. If any header above had
// defined that name as a macro, or put a type of the same name in scope, the line would fail to
// compile or take another value, and From would return different text.
TEST(QEnumsHeaders, NamesSurviveSystemAndCryptoppHeaders) {
    // Crypto++'s SHA1, MD5, RSA, DSA and SEED stay in their namespace.
    EXPECT_EQ(EnumString<auth_t>::From(SHA1), "SHA1");
    // RSA and SEED resolve to Quorvex enumerators here, because nothing brings Crypto++ names into
    // the global scope; Crypto++'s classes of the same names are reached only as CryptoPP::.
    EXPECT_EQ(EnumString<protocol_t>::From(RSA), "RSA");
    EXPECT_EQ(EnumString<field_t>::From(SEED), "SEED");
    // The Crypto++ classes stay usable by qualified name next to the enumerators, and report their
    // fixed digest sizes of 20 and 16 bytes.
    EXPECT_EQ(CryptoPP::SHA1::DIGESTSIZE, 20u);
    EXPECT_EQ(CryptoPP::Weak::MD5::DIGESTSIZE, 16u);
    // lubyrack.h defines IL for a while; it must be gone again.
    EXPECT_EQ(EnumString<iana_t>::From(IL), "IL");
    // ETH_P_8021Q, TIMEOUT and ALERT get the same check: the bare name must still give back its
    // own text.
    EXPECT_EQ(EnumString<ethid_t>::From(ETH_P_8021Q), "ETH_P_8021Q");
    EXPECT_EQ(EnumString<icmpmsg_t>::From(TIMEOUT), "TIMEOUT");
    EXPECT_EQ(EnumString<tlstype_t>::From(ALERT), "ALERT");
    // An enumerator read from XML goes through tinyxml2 parsing and then EnumString::To, so the
    // parser's headers take part in the check as well.
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse("<security nh=\"ESP\"/>"), tinyxml2::XML_SUCCESS);
    // nh starts at a different value, HOPOPT, so the equality that follows can only pass if To
    // wrote ESP into it.
    iana_t nh = HOPOPT;
    EXPECT_TRUE(EnumString<iana_t>::To(nh, doc.RootElement()->Attribute("nh")));
    EXPECT_EQ(nh, ESP);
}

// Each listed C-library IPPROTO_ value must equal the iana_t enumerator paired with it. Where the
// names differ, the pair states which enumerator stands for that protocol number.
TEST(QEnumsHeaders, IanaAgreesWithTheCLibraryWhereTheRegistryDoes) {
    // Left is the C library's number, right is the enumerator expected to carry the same value.
    const std::vector<std::pair<int, iana_t>> same = {{IPPROTO_HOPOPTS, HOPOPT},
                                                      {IPPROTO_ICMP, ICMP},
                                                      {IPPROTO_IGMP, IGMP},
                                                      {IPPROTO_TCP, TCP},
                                                      {IPPROTO_EGP, EGP},
                                                      {IPPROTO_PUP, PUP},
                                                      {IPPROTO_UDP, UDP},
                                                      {IPPROTO_IDP, XNS_IDP},
                                                      {IPPROTO_TP, ISO_TP4},
                                                      {IPPROTO_DCCP, DCCP},
                                                      {IPPROTO_IPV6, IPV6},
                                                      {IPPROTO_ROUTING, IPV6_ROUTE},
                                                      {IPPROTO_FRAGMENT, IPV6_FRAG},
                                                      {IPPROTO_RSVP, RSVP},
                                                      {IPPROTO_GRE, GRE},
                                                      {IPPROTO_ESP, ESP},
                                                      {IPPROTO_AH, AH},
                                                      {IPPROTO_ICMPV6, ICMPV6},
                                                      {IPPROTO_NONE, IPV6_NONXT},
                                                      {IPPROTO_DSTOPTS, IPV6_OPTS},
                                                      {IPPROTO_ENCAP, IENCAP},
                                                      {IPPROTO_PIM, PIM},
                                                      {IPPROTO_COMP, IPCOMP},
                                                      {IPPROTO_SCTP, SCTP},
                                                      {IPPROTO_MH, MOBILITY_HEADER},
                                                      {IPPROTO_UDPLITE, UDPLITE},
                                                      {IPPROTO_MPLS, MPLS_IN_IP}};
    // Streaming the enumerator's name onto the check makes a failure report which pair differed.
    for (auto [c, ours] : same) EXPECT_EQ(c, static_cast<int>(ours)) << EnumString<iana_t>::From(ours);
    // Ours on purpose: MTP is one above the registry's 92.
    EXPECT_EQ(IPPROTO_MTP + 1, static_cast<int>(MTP));
}
