// The engine factory: the one place where an engine is made from its record.
//
// Every member builds the engine of one kind in one shared allocation and hands
// it out as the engine base. Most engines keep a second owner of the record they
// are given, so a caller that wants an independent engine passes a copy; the
// integrity, confidentiality, XMSS and LMS engines take the record over and
// leave the caller's pointer empty.
//
//   auto copy = std::make_shared<qudpsa>(*record);
//   std::shared_ptr<qprotocol> udp = qquorvex::get_udp(copy);
//   std::shared_ptr<qprotocol> esp = qquorvex::get_ipsec(rand, sa, "NORMAL:REPLAY");
//
// mode: the anti-replay test conditions, one replay_t name or a colon list.
// file: the engine's payload file; the forms without one make no file.
//
// The members throw nothing of their own: whatever an engine constructor
// throws reaches the caller unchanged.
#pragma once

#include <memory>
#include <string>

#include "qprotocol.h"
#include "qtcp.h"

namespace Quorvex {

class qconfidentsa;
class qintegritysa;
class qipsa;
class qudpsa;
class qicmpsa;
class qipsecsa;
class qecdsaedsa;
class qtlsa13;
// Records of the other kinds.
class qmacsecsa;
class qtlsa;
class qsrtpsa;
class qwifisa;
class qwimaxsa;
class qltesa;
class qrsasa;
class qdsasa;
class qecdsafpsa;
class qecdsaf2msa;
class qmemblobsa;
class qxmssa;
class qlmsa;

class qquorvex {
public:
    using engine_ptr = std::shared_ptr<qprotocol>;
    using rand_ptr = std::shared_ptr<qrand>;

    qquorvex() = delete;

    static engine_ptr get_macsec(rand_ptr& rand, std::shared_ptr<qmacsecsa>& sa, std::string mode);
    static engine_ptr get_ipsec(rand_ptr& rand, std::shared_ptr<qipsecsa>& sa, std::string mode);
    static engine_ptr get_tls(rand_ptr& rand, std::shared_ptr<qtlsa>& sa, std::string mode);
    static engine_ptr get_tls(rand_ptr& rand, std::shared_ptr<qtlsa>& sa, std::string file, std::string mode);
    static engine_ptr get_tls13(rand_ptr& rand, std::shared_ptr<qtlsa13>& sa, std::string mode);
    static engine_ptr get_tls13(rand_ptr& rand, std::shared_ptr<qtlsa13>& sa, std::string file,
                                std::string mode);
    static engine_ptr get_srtp(rand_ptr& rand, std::shared_ptr<qsrtpsa>& sa, std::string mode);
    static engine_ptr get_wifi(rand_ptr& rand, std::shared_ptr<qwifisa>& sa, std::string mode);
    static engine_ptr get_wimax(rand_ptr& rand, std::shared_ptr<qwimaxsa>& sa, std::string mode);
    // The state goes to the TCP engine unchanged; the engine judges it.
    static engine_ptr get_tcp(qtcp::tcpstate_t state, std::shared_ptr<qtcpsa>& sa);
    static engine_ptr get_tcp(qtcp::tcpstate_t state, std::shared_ptr<qtcpsa>& sa, std::string file);
    static engine_ptr get_udp(std::shared_ptr<qudpsa>& sa);
    static engine_ptr get_udp(std::shared_ptr<qudpsa>& sa, std::string file);
    static engine_ptr get_icmp(std::shared_ptr<qicmpsa>& sa);
    static engine_ptr get_ip(std::shared_ptr<qipsa>& sa);
    static engine_ptr get_ip(std::shared_ptr<qipsa>& sa, std::string file);
    // LTE PDCP and RLC.
    static engine_ptr get_lte(rand_ptr& rand, std::shared_ptr<qltesa>& sa, std::string mode);
    // Take the record over: sa is empty afterwards.
    static engine_ptr get_integrity(std::shared_ptr<qintegritysa>& sa);
    static engine_ptr get_confident(std::shared_ptr<qconfidentsa>& sa);

    static engine_ptr get_rsa(std::shared_ptr<qrsasa>& sa);
    static engine_ptr get_dsa(std::shared_ptr<qdsasa>& sa);
    static engine_ptr get_ecdsafp(std::shared_ptr<qecdsafpsa>& sa);
    static engine_ptr get_ecdsaf2m(std::shared_ptr<qecdsaf2msa>& sa);
    static engine_ptr get_ecdsaed(std::shared_ptr<qecdsaedsa>& sa);
    static engine_ptr get_blob(rand_ptr& rand, std::shared_ptr<qmemblobsa>& sa);
    // Take the record over: sa is empty afterwards.
    static engine_ptr get_xmss(rand_ptr& rand, std::shared_ptr<qxmssa>& sa);
    static engine_ptr get_lms(rand_ptr& rand, std::shared_ptr<qlmsa>& sa);
};

}  // namespace Quorvex
