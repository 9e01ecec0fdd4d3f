// The engine factory. Each member constructs its engine in one allocation with
// its arguments in order; the engine constructors do all the checking.
#include "qquorvex.h"

#include "qconfident.h"
#include "qdsa.h"
#include "qecdsa.h"
#include "qecdsaed.h"
#include "qicmp.h"
#include "qintegrity.h"
#include "qip.h"
#include "qipsec.h"
#include "qlms.h"
#include "qlte.h"
#include "qmacsec.h"
#include "qmemblob.h"
#include "qrsa.h"
#include "qsrtp.h"
#include "qtls.h"
#include "qtls13.h"
#include "qudp.h"
#include "qwifi.h"
#include "qwimax.h"
#include "qxmss.h"

namespace Quorvex {

// The random source, record and mode taken by value form the signature that the with_mode adapter
// in qengines expects, so the IPSEC row can bind this member directly. The mode string reaches the
// qipsec constructor unchanged, and the result converts to the common engine pointer.
qquorvex::engine_ptr qquorvex::get_ipsec(rand_ptr& rand, std::shared_ptr<qipsecsa>& sa, std::string mode) {
    return std::make_shared<qipsec>(rand, sa, mode);
}

// This has the same shape as get_ipsec and is bound by the MACSEC row through with_mode.
qquorvex::engine_ptr qquorvex::get_macsec(rand_ptr& rand, std::shared_ptr<qmacsecsa>& sa, std::string mode) {
    return std::make_shared<qmacsec>(rand, sa, mode);
}

// The TLS13 row binds this three-argument overload, since with_mode's template parameter has
// exactly this function type and so selects it over the file-taking form.
qquorvex::engine_ptr qquorvex::get_tls13(rand_ptr& rand, std::shared_ptr<qtlsa13>& sa, std::string mode) {
    return std::make_shared<qtls13>(rand, sa, mode);
}

// The file name sits between the record and the mode, in the order the qtls13 constructor takes
// them. No row in qengines binds this form.
qquorvex::engine_ptr qquorvex::get_tls13(rand_ptr& rand, std::shared_ptr<qtlsa13>& sa, std::string file,
                                         std::string mode) {
    return std::make_shared<qtls13>(rand, sa, file, mode);
}

// The TLS row binds this overload, and qengines::serving sends any kind value that qkinds does not
// know to that row, so those values also get an engine from here.
qquorvex::engine_ptr qquorvex::get_tls(rand_ptr& rand, std::shared_ptr<qtlsa>& sa, std::string mode) {
    return std::make_shared<qtls>(rand, sa, mode);
}

// The file-taking TLS form passes its arguments in the constructor's order: random source, record,
// file, mode.
qquorvex::engine_ptr qquorvex::get_tls(rand_ptr& rand, std::shared_ptr<qtlsa>& sa, std::string file,
                                       std::string mode) {
    return std::make_shared<qtls>(rand, sa, file, mode);
}

qquorvex::engine_ptr qquorvex::get_srtp(rand_ptr& rand, std::shared_ptr<qsrtpsa>& sa, std::string mode) {
    return std::make_shared<qsrtp>(rand, sa, mode);
}

// The caller picks the starting state. The TCP row reaches this through established_tcp, which
// always passes qtcp::ESTABLISHED.
qquorvex::engine_ptr qquorvex::get_tcp(qtcp::tcpstate_t state, std::shared_ptr<qtcpsa>& sa) {
    return std::make_shared<qtcp>(state, sa);
}

qquorvex::engine_ptr qquorvex::get_tcp(qtcp::tcpstate_t state, std::shared_ptr<qtcpsa>& sa,
                                       std::string file) {
    return std::make_shared<qtcp>(state, sa, file);
}

// Taking only the record matches the plain adapter used by the UDP row.
qquorvex::engine_ptr qquorvex::get_udp(std::shared_ptr<qudpsa>& sa) { return std::make_shared<qudp>(sa); }

qquorvex::engine_ptr qquorvex::get_udp(std::shared_ptr<qudpsa>& sa, std::string file) {
    return std::make_shared<qudp>(sa, file);
}

qquorvex::engine_ptr qquorvex::get_icmp(std::shared_ptr<qicmpsa>& sa) { return std::make_shared<qicmp>(sa); }

qquorvex::engine_ptr qquorvex::get_ip(std::shared_ptr<qipsa>& sa) { return std::make_shared<qip>(sa); }

qquorvex::engine_ptr qquorvex::get_ip(std::shared_ptr<qipsa>& sa, std::string file) {
    return std::make_shared<qip>(sa, file);
}

qquorvex::engine_ptr qquorvex::get_integrity(std::shared_ptr<qintegritysa>& sa) {
    return std::make_shared<qintegrity>(sa);
}

qquorvex::engine_ptr qquorvex::get_confident(std::shared_ptr<qconfidentsa>& sa) {
    return std::make_shared<qconfident>(sa);
}

qquorvex::engine_ptr qquorvex::get_ecdsaed(std::shared_ptr<qecdsaedsa>& sa) {
    return std::make_shared<qecdsaed>(sa);
}

// The RSA keyed row uses the record-only form. The DSA and curve-based factories below follow the
// same pattern.
qquorvex::engine_ptr qquorvex::get_rsa(std::shared_ptr<qrsasa>& sa) { return std::make_shared<qrsa>(sa); }

qquorvex::engine_ptr qquorvex::get_dsa(std::shared_ptr<qdsasa>& sa) { return std::make_shared<qdsa>(sa); }

// Both the WIFI and WIGIG rows bind this member, so both kinds get a qwifi engine.
qquorvex::engine_ptr qquorvex::get_wifi(rand_ptr& rand, std::shared_ptr<qwifisa>& sa, std::string mode) {
    return std::make_shared<qwifi>(rand, sa, mode);
}

qquorvex::engine_ptr qquorvex::get_wimax(rand_ptr& rand, std::shared_ptr<qwimaxsa>& sa, std::string mode) {
    return std::make_shared<qwimax>(rand, sa, mode);
}

// Both the LTE and RLC rows bind this member.
qquorvex::engine_ptr qquorvex::get_lte(rand_ptr& rand, std::shared_ptr<qltesa>& sa, std::string mode) {
    return std::make_shared<qlte>(rand, sa, mode);
}

qquorvex::engine_ptr qquorvex::get_ecdsafp(std::shared_ptr<qecdsafpsa>& sa) {
    return std::make_shared<qecdsafp>(sa);
}

qquorvex::engine_ptr qquorvex::get_ecdsaf2m(std::shared_ptr<qecdsaf2msa>& sa) {
    return std::make_shared<qecdsaf2m>(sa);
}

// Besides the record, the random source is the only argument, which matches with_rand. That
// adapter drops the mode string qengines passes, and the XMSS and LMS factories below are built
// the same way.
qquorvex::engine_ptr qquorvex::get_blob(rand_ptr& rand, std::shared_ptr<qmemblobsa>& sa) {
    return std::make_shared<qmemblob>(rand, sa);
}

qquorvex::engine_ptr qquorvex::get_xmss(rand_ptr& rand, std::shared_ptr<qxmssa>& sa) {
    return std::make_shared<qxmss>(rand, sa);
}

qquorvex::engine_ptr qquorvex::get_lms(rand_ptr& rand, std::shared_ptr<qlmsa>& sa) {
    return std::make_shared<qlms>(rand, sa);
}

}  // namespace Quorvex
