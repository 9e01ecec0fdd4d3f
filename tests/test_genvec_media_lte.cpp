// LTE (PDCP) and RLC streams of the generator: the drawn record value by value
// and draw by draw against an independent model of the random source (every
// status PDU element of SUFI among the seeds), the constructor order of values
// of one type, the error sites and refused values, and the written record read
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "drawcount.h"
#include "genvec.h"
#include "genvec_input.h"
#include "qlte.h"
#include "qltesa.h"

using namespace Quorvex;
using qvtest::refdraws;

namespace {

using bytes = qarray<uint8_t>;
using bytes_ptr = std::shared_ptr<bytes>;

// Copies a qarray into a std::vector so that EXPECT_EQ can compare it with the model's byte
// vectors and print any difference element by element.
std::vector<uint8_t> v(const bytes& a) { return std::vector<uint8_t>(a.begin(), a.end()); }

// `format` "zqx" draws as generation does, "quorx" as a generated file is read back.
qvtest::drawing draw(uint64_t seed, const std::string& prot, const std::string& dir,
                     const std::string& attributes, const std::string& format = "quorx") {
    // Wraps the attributes in a document with one protocol. It adds name="ltesa" only when the
    // attributes carry no name= of their own, so an error row can give another name and reach the
    // engine's name check. For example, "datctrl=\"1\"" becomes a security element with
    // name="ltesa" datctrl="1".
    return qvtest::draw_stream(seed,
                               "<protocol prot=\"" + prot + "\" dir=\"" + dir + "\"><security " +
                                   (attributes.find("name=") == std::string::npos ? "name=\"ltesa\" " : "") +
                                   attributes + "/></protocol>",
                               format);
}

// The model's SUFI element: its kind and bytes.
std::vector<uint8_t> sufi_of(refdraws& ref, uint32_t seqnum, uint32_t& kind) {
    // The kind is drawn first, before any byte of the element, so the model uses up the source in
    // the same order as the generator. Kinds 0 to 8 pick the nine layouts below, and the caller
    // collects them to check that all nine appear.
    kind = ref.number("0..8");
    // Big-endian writer: it emits the low n bytes of x, most significant first, so be(0x1234, 2)
    // gives {0x12, 0x34}.
    auto be = [](uint32_t x, int n) {
        std::vector<uint8_t> out;
        for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(x >> (8 * i)));
        return out;
    };
    std::vector<uint8_t> out;
    auto append = [&](const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); };
    // Kinds 0 and 1 draw nothing beyond the kind. Every other kind draws a count, bytes or both,
    // and that order must match the generator's or every later field of the record shifts.
    switch (kind) {
        case 0:
            return {0x00};
        case 1:
            return {0x2F, 0xFF};
        case 2:
            // Only the low 16 bits of the sequence number are kept, then 0x1000 is added. A seqnum
            // of 5 gives {0x10, 0x05}.
            return be((seqnum & 0xFFFF) + 0x1000, 2);
        case 3: {
            // The count n sets the low nibble of the first byte and also fixes the 2n drawn bytes
            // that follow. So n=3 gives 0x33 plus six drawn bytes, seven bytes in all.
            const uint32_t n = ref.number("0..15");
            out = {uint8_t(0x30 + n)};
            append(ref.bytes(2 * n));
            return out;
        }
        case 4:
        case 6: {
            const uint32_t n = ref.number("0..15");
            // The three header bytes are a per-kind base, plus the count shifted left by 12, plus
            // the sequence number. Kind 4 with n=2 and seqnum 5 gives 0x042005, written as {0x04,
            // 0x20, 0x05}, followed by two drawn bytes.
            out = be((kind == 4 ? 0x040000u : 0x070000u) + (n << 12) + seqnum, 3);
            append(ref.bytes(n));
            return out;
        }
        case 5: {
            // Counts start at 2 here, so this kind always carries at least two drawn bytes after
            // its header byte.
            const uint32_t n = ref.number("2..15");
            out = {uint8_t(0x50 + n)};
            append(ref.bytes(n));
            return out;
        }
        default:
            // Kinds 7 and 8 draw two bytes and keep only the low nibble of the first one,
            // replacing its high nibble with the kind's prefix. A drawn 0xAB under kind 7 becomes
            // 0x6B.
            out = ref.bytes(2);
            out[0] = uint8_t((kind == 7 ? 0x60 : 0x80) + (out[0] & 0x0F));
            return out;
    }
}

}  // namespace

// Every draw in its order, for PDCP and RLC, data and control bearers, the
// 5-bit PDCP end marker (its type without a draw), the RLC control PDUs (SNLEN
// 12 without a draw), SNOW-V-GCM (no integrity, 32-byte key, MAC-I length
// drawn) and given values.
TEST(GenvecLte, DrawsEveryOpenParameterInItsOrder) {
    // Each row holds the attributes given to the generator and what those attributes fix. The
    // model draws every parameter even when the row gives it, and only replaces it afterwards, so
    // rows with given values still expect the same number of draws.
    struct row {
        const char* prot;
        const char* dir;
        const char* attributes;
        const char* cipher;  // given, or nullptr when drawn
        int datctrl;         // -1 drawn, 0/1 given
        int snlen;           // 0 drawn
        int pdutype;         // -1 by the rules
    } rows[] = {
        {"LTE", "UPLINK", "", nullptr, -1, 0, -1},
        {"LTE", "UPLINK", "datctrl=\"1\"", nullptr, 1, 0, -1},
        {"LTE", "UPLINK", "datctrl=\"0\"", nullptr, 0, 0, -1},
        {"LTE", "UPLINK", "datctrl=\"0\" snlen=\"5\"", nullptr, 0, 5, -1},
        {"LTE", "UPLINK", "datctrl=\"0\" snlen=\"12\" pdutype=\"3\"", nullptr, 0, 12, 3},
        {"LTE", "UPLINK", "cipher=\"SNOWV_GCM\" datctrl=\"1\"", "SNOWV_GCM", 1, 0, -1},
        {"LTE", "UPLINK", "cipher=\"snowv\" auth=\"SNOWVA\" datctrl=\"1\" snlen=\"15\"", "SNOWV", 1, 15, -1},
        {"RLC", "UPLINK", "", nullptr, -1, 0, -1},
        {"RLC", "DOWNLINK", "datctrl=\"1\"", nullptr, 1, 0, -1},
        {"RLC", "UPLINK", "datctrl=\"0\"", nullptr, 0, 0, -1},
        {"RLC", "DOWNLINK", "datctrl=\"0\" pdutype=\"1\"", nullptr, 0, 0, 1},
        {"RLC", "UPLINK", "datctrl=\"1\" snlen=\"7\" cipher=\"NULL_CIPHER\"", "NULL_CIPHER", 1, 7, -1},
        {"RLC", "DOWNLINK", "cipher=\"SNOWV_GCM\" datctrl=\"1\" snlen=\"12\"", "SNOWV_GCM", 1, 12, -1},
    };
    // Collects the SUFI kinds seen across all rows and seeds; the final check needs all nine.
    std::set<uint32_t> kinds;
    for (const row& r : rows) {
        const bool rlc = std::string(r.prot) == "RLC";
        // Each seed starts a fresh model source with the same seed the generator gets, so both
        // read the same sequence of values.
        for (uint64_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(std::string(r.prot) + " " + r.attributes + " seed " + std::to_string(seed));
            refdraws ref(seed);
            // Cipher and integrity are drawn from these lists even when the row names them; the
            // row's choice overrides the draw afterwards, which keeps the draw count unchanged.
            std::string cipher = ref.pick("SNOWE:ZUCE:AES_CTR:SNOWV_GCM:SNOWV");
            std::string auth = ref.pick("SNOWA:ZUCA:AES_CMAC:SNOWVA");
            if (r.cipher) cipher = r.cipher;
            if (std::string(r.attributes).find("SNOWVA") != std::string::npos) auth = "SNOWVA";
            // SNOWV_GCM replaces any integrity choice with NULL_AUTH, and further down it gets an
            // auth key length of 0.
            if (cipher == "SNOWV_GCM") auth = "NULL_AUTH";
            // Either SNOW-V cipher takes a 32-byte key and the others take 16. The auth key is 32
            // bytes for SNOWVA, 16 for the others and empty under SNOWV_GCM. Both keys are drawn
            // here, before every later field.
            uint32_t ckeylen = cipher == "SNOWV_GCM" || cipher == "SNOWV" ? 32 : 16;
            std::vector<uint8_t> cipherkey = ref.bytes(ckeylen);
            uint32_t akeylen = cipher == "SNOWV_GCM" ? 0 : auth == "SNOWVA" ? 32 : 16;
            std::vector<uint8_t> authkey = ref.bytes(akeylen);
            const bool poll = ref.boolean(), ext = ref.boolean();
            bool datctrl = ref.boolean();
            if (r.datctrl >= 0) datctrl = r.datctrl == 1;
            // RLC: 7 or 12 bits for data, 12 without a draw for control PDUs.
            int snlen = rlc ? (datctrl ? static_cast<int>(ref.number("7:12")) : 12)
                            : static_cast<int>(ref.number(datctrl ? "7:12:16:18" : "5:12:15:18"));
            // A given snlen replaces the drawn one only after the draw. So a row giving snlen
            // still uses up one draw from its list; RLC control PDUs, which draw nothing, are the
            // exception.
            if (r.snlen) snlen = r.snlen;
            uint32_t pdutype = 3;
            // A PDU type is drawn only for control PDUs, and for PDCP not when snlen is 5;
            // otherwise it stays 3. For example, a PDCP control PDU with snlen 5 draws nothing
            // here and keeps type 3.
            if (!datctrl && (rlc || snlen != 5)) pdutype = ref.number("0..2");
            if (r.pdutype >= 0) pdutype = static_cast<uint32_t>(r.pdutype);
            // Control PDUs of types 0 to 2 carry no security, so both algorithms, key lengths and
            // keys are cleared. The key bytes were already drawn, though, and still count toward
            // the total.
            if (!datctrl && pdutype != 3) {
                cipher = "NULL_CIPHER";
                auth = "NULL_AUTH";
                ckeylen = akeylen = 0;
                cipherkey.clear();
                authkey.clear();
            }
            // For snlen 12, top is 4095 and the range is "0..4095"; seqnum, FMS, NMP and HRW all
            // share that range.
            const uint32_t top = (1u << snlen) - 1;
            const std::string seq = "0.." + std::to_string(top);
            const uint32_t hdrext = ref.number("0..2");
            const uint16_t lenind = ref.u16();
            const uint32_t seqnum = ref.number(seq);
            // The hyperframe range is 2^20 minus 2^snlen: for snlen 12 that is 1048576 - 4096 =
            // 1044480. The drawn value is then masked to min(20, 32 - snlen) bits, which is 20
            // bits for snlen 12 and 14 bits for snlen 18.
            const std::string hyperframe = "0.." + std::to_string(1048576u - (1u << snlen));
            // Within the bits COUNT keeps of it.
            const uint32_t hfni = ref.number(hyperframe) & ((1u << std::min(20, 32 - snlen)) - 1);
            uint32_t kind = 0;
            // The SUFI is drawn right after the hyperframe number and is built from the seqnum
            // just drawn, in the same place in the draw order as the generator uses.
            const std::vector<uint8_t> sufi = sufi_of(ref, seqnum, kind);
            kinds.insert(kind);
            // The PGK index is drawn over 0..32 and masked to five bits, so a draw of 32 becomes
            // 0.
            const uint32_t fms = ref.number(seq), pgkindex = ref.number("0..32") & 0x1F,
                           ptkident = ref.number("0..65535");
            const uint32_t sdutype = ref.number("0..2"), kdid = ref.number("0..65535");
            const uint32_t nmp = ref.number(seq), hrw = ref.number(seq), bearer = ref.number("0..31");
            const uint32_t fresh = ref.u32();
            // Without integrity (nor the SNOW-V AEAD) the PDUs carry no MAC-I.
            const uint32_t icvlen = cipher == "SNOWV_GCM" || auth == "SNOWVA" ? ref.number("4:8:16")
                                    : auth == "NULL_AUTH"                     ? 0
                                                                              : 4;

            // RLC control PDUs fix snlen at 12 without a draw, so both derived ranges must be the
            // 12-bit ones.
            if (rlc && !datctrl) {
                EXPECT_EQ(seq, "0..4095");
                EXPECT_EQ(hyperframe, "0..1044480");
            }

            // The generator runs with the same seed only after the model has finished drawing;
            // each record field is then compared with the model's value.
            qvtest::drawing d = draw(seed, r.prot, r.dir, r.attributes);
            ASSERT_EQ(d.err, "");
            auto sa = d.record<qltesa>();
            ASSERT_TRUE(sa);
            EXPECT_EQ(EnumString<direction_t>::From(sa->get_field<direction_t>(DIRECTION)), r.dir);
            EXPECT_EQ(sa->get_field<protocol_t>(TYPE), rlc ? RLC : LTE);
            EXPECT_EQ(EnumString<cipher_t>::From(sa->get_field<cipher_t>(CIPHER)), cipher);
            EXPECT_EQ(EnumString<auth_t>::From(sa->get_field<auth_t>(AUTH)), auth);
            EXPECT_EQ(sa->get_field<uint32_t>(CKEYLEN), ckeylen);
            // Keys are compared only when an algorithm is in use. With NULL_CIPHER given on a data
            // row, the model still holds drawn key bytes that the record need not hold, so the
            // comparison is skipped.
            if (cipher != "NULL_CIPHER") {
                EXPECT_EQ(v(sa->get_field<bytes>(CIPHERKEY)), cipherkey);
            }
            EXPECT_EQ(sa->get_field<uint32_t>(AKEYLEN), akeylen);
            if (auth != "NULL_AUTH") {
                EXPECT_EQ(v(sa->get_field<bytes>(AUTHKEY)), authkey);
            }
            EXPECT_EQ(sa->get_field<bool>(POLLBIT), poll);
            EXPECT_EQ(sa->get_field<bool>(EXTENSION), ext);
            EXPECT_EQ(sa->get_field<bool>(DATACTRL), datctrl);
            EXPECT_EQ(sa->get_field<int>(SNLEN), snlen);
            EXPECT_EQ(sa->get_field<uint8_t>(PDUTYPE), pdutype);
            EXPECT_EQ(sa->get_field<uint8_t>(HDREXT), hdrext);
            EXPECT_EQ(sa->get_field<uint16_t>(LENGTHIND), lenind);
            EXPECT_EQ(sa->get_field<uint32_t>(SEQNUM), seqnum);
            EXPECT_EQ(sa->get_field<uint32_t>(HFNI), hfni);
            EXPECT_EQ(v(sa->get_field<bytes>(SUFI)), sufi);
            EXPECT_EQ(sa->get_field<uint32_t>(FMS), fms);
            EXPECT_EQ(sa->get_field<uint8_t>(PGKINDEX), pgkindex);
            EXPECT_EQ(sa->get_field<uint16_t>(PTKINDENT), ptkident);
            EXPECT_EQ(sa->get_field<uint8_t>(SDUTYPE), sdutype);
            EXPECT_EQ(sa->get_field<uint16_t>(KDID), kdid);
            EXPECT_EQ(sa->get_field<uint32_t>(NMP), nmp);
            EXPECT_EQ(sa->get_field<uint32_t>(HRW), hrw);
            EXPECT_EQ(sa->get_field<uint8_t>(BEARER), bearer);
            EXPECT_EQ(sa->get_field<uint32_t>(FRESH), fresh);
            EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), icvlen);
            // RSN and the bitmap are not drawn for these protocols: they are false, zero and empty
            // in every case.
            EXPECT_FALSE(sa->get_field<bool>(RSN));
            EXPECT_EQ(sa->get_field<uint32_t>(BITMAPLEN), 0u);
            EXPECT_TRUE(sa->get_field<bytes>(BITMAP).empty());
            // The generator must have advanced its source by exactly the model's draw count. An
            // extra or missing draw fails here even when every compared value matches.
            EXPECT_TRUE(d.advanced_by(seed, ref.count()));
        }
    }
    // Nine kinds must appear across 13 rows times 12 seeds; a change to the kind draw or its range
    // shows up here.
    EXPECT_EQ(kinds.size(), 9u) << "every status PDU element kind among the seeds";
}

// Three uint32_t values next to each other in the constructor land in their
// own fields.
TEST(GenvecLte, FreshMacLengthAndHrwKeepTheirFields) {
    // FRESH, ICVLEN and HRW are given three distinct values, so if these neighbouring same-typed
    // constructor arguments were swapped, the wrong field would show up.
    qvtest::drawing d =
        draw(3, "LTE", "DOWNLINK",
             "auth=\"SNOWVA\" cipher=\"SNOWE\" fresh=\"111\" icvlen=\"8\" hrw=\"3\" datctrl=\"1\"");
    ASSERT_EQ(d.err, "");
    auto sa = d.record<qltesa>();
    ASSERT_TRUE(sa);
    EXPECT_EQ(sa->get_field<uint32_t>(FRESH), 111u);
    EXPECT_EQ(sa->get_field<uint32_t>(ICVLEN), 8u);
    EXPECT_EQ(sa->get_field<uint32_t>(HRW), 3u);
    EXPECT_EQ(sa->get_field<direction_t>(DIRECTION), DOWNLINK);
}

// Each row gives one value the engine refuses. The test expects the full message, the draw error
// code and no record.
TEST(GenvecLte, ErrorsWithTheirSitesAndRefusedValues) {
    struct row {
        const char* prot;
        const char* attributes;
        const char* message;  // after "In genvec::engine, "
    } rows[] = {
        {"LTE", "name=\"macsecsa\"",
         "on line 4910 for LTE/RLC unknown attribute : name, with value of : MACSECSA"},
        {"LTE", "arlen=\"32\"", "on line 4953 for LTE/RLC unknown attribute : arlen, with value of : 32"},
        {"LTE", "snlen=\"31\"",
         "for LTE the attribute snlen=31 is no sequence-number length of its PDU layouts"},
        {"LTE", "snlen=\"-1\"",
         "for LTE the attribute snlen=-1 is no sequence-number length of its PDU layouts"},
        {"LTE", "snlen=\"40\" datctrl=\"0\"",
         "for LTE the attribute snlen=40 is no sequence-number length of its PDU layouts"},
        {"LTE", "cipher=\"SNOWE\" ckeylen=\"4000000000\"",
         "for LTE the attribute ckeylen=4000000000 is refused: SNOWE takes a key of 16 bytes"},
        {"LTE", "cipher=\"AES_CTR\" auth=\"ZUCA\" akeylen=\"17\"",
         "for LTE the attribute akeylen=17 is refused: ZUCA takes a key of 16 bytes"},
        {"LTE", "cipher=\"AES_CTR\" auth=\"SNOWA\" icvlen=\"8\"",
         "for LTE the attribute icvlen=8 is refused: SNOWA takes a MAC-I of 4 bytes"},
        {"RLC", "snlen=\"5\"",
         "for RLC the attribute snlen=5 is no sequence-number length of its PDU layouts"},
        {"RLC", "snlen=\"15\" datctrl=\"0\"",
         "for RLC the attribute snlen=15 is no sequence-number length of its PDU layouts"},
        {"RLC", "snlen=\"7\" datctrl=\"0\"",
         "for RLC the attribute snlen=7 is no sequence-number length of its PDU layouts"},
        {"RLC", "snlen=\"18\" datctrl=\"1\"",
         "for RLC the attribute snlen=18 is no sequence-number length of its PDU layouts"},
        {"RLC", "arlen=\"32\"", "on line 4953 for LTE/RLC unknown attribute : arlen, with value of : 32"},
        // Keys of a count their algorithm does not take, and a sequence number wider than snlen.
        {"RLC", "cipher=\"SNOWV\" auth=\"SNOWVA\" cipherkey=\"000102030405060708090A0B0C0D0E0F\"",
         "for RLC the attribute cipherkey of 16 bytes is refused: SNOWV takes a key of 32 bytes"},
        {"LTE", "cipher=\"SNOWE\" auth=\"SNOWA\" authkey=\"0001\"",
         "for LTE the attribute authkey of 2 bytes is refused: SNOWA takes a key of 16 bytes"},
        {"LTE", "datctrl=\"1\" snlen=\"7\" seqnum=\"128\"",
         "for LTE the attribute seqnum=128 is no sequence number of snlen=7 bits (at most 127)"},
        {"RLC", "datctrl=\"0\" seqnum=\"4096\"",
         "for RLC the attribute seqnum=4096 is no sequence number of snlen=12 bits (at most 4095)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.attributes);
        // Format "zqx" draws the way generation does, so the errors come from the drawing path.
        // Each row fixes the offending attribute itself, with seed 1.
        qvtest::drawing d = draw(1, r.prot, "UPLINK", r.attributes, "zqx");
        // The expected text carries the engine prefix and a trailing newline.
        EXPECT_EQ(d.err, std::string("In genvec::engine, ") + r.message + "\n");
        EXPECT_EQ(d.g->get_errcode(), genvec::ERR_DRAW);
        EXPECT_FALSE(d.record<qltesa>());
    }
}

TEST(GenvecLte, RecordReadBackEqualsTheDrawnRecord) {
    // For each protocol, direction and attribute set, the two strings returned by
    // written_and_drawn must be equal, and the written one must name ltesa.
    for (const char* prot : {"LTE", "RLC"})
        for (const char* dir : {"UPLINK", "DOWNLINK"}) {
            for (const char* attributes :
                 {"datctrl=\"1\"", "datctrl=\"0\"", "cipher=\"SNOWV_GCM:SNOWV\"", ""}) {
                SCOPED_TRACE(std::string(prot) + " " + dir + " " + attributes);
                const std::string body =
                    std::string("<general seed=\"9\"/><stream number=\"3\" packets=\"3\">") +
                    "<protocol prot=\"" + prot + "\" dir=\"" + dir +
                    "\" replay=\"NORMAL\"><security name=\"ltesa\" " + attributes + "/></protocol></stream>";
                auto [written, drawn] = qvtest::written_and_drawn<qltesa>(body, "genvec_lte_record.quorx");
                EXPECT_NE(written.find("ltesa"), std::string::npos);
                EXPECT_EQ(written, drawn);
            }
        }
}

// Every packet of a receiving RLC or PDCP stream expects what a receiver
// holding the stream's record returns for its input: the SDU alone where the
// PDU is deciphered and cut to its length indicator, the SDU followed by the
// SUFI where nothing is ciphered (the cut goes with the deciphering).
TEST(GenvecLte, ReceivingStreamsExpectWhatTheReceiverReturns) {
    // sufi_back marks rows whose expected output must end in the record's SUFI and be exactly
    // LENGTHIND plus the SUFI size long.
    struct row {
        const char* prot;
        const char* attributes;
        bool sufi_back;  // the SUFI follows the SDU in the expected output
    } rows[] = {
        {"RLC",
         "cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\" datctrl=\"1\" snlen=\"12\" poll=\"1\" hdrext=\"0\"",
         true},
        {"RLC", "cipher=\"NULL_CIPHER\" auth=\"SNOWA\" datctrl=\"1\" snlen=\"12\" poll=\"1\" hdrext=\"1\"",
         true},
        {"RLC", "cipher=\"NULL_CIPHER\" auth=\"ZUCA\" datctrl=\"1\" snlen=\"12\" poll=\"1\" hdrext=\"2\"",
         false},
        {"RLC", "cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\" datctrl=\"1\" snlen=\"12\" poll=\"0\"", false},
        {"RLC", "cipher=\"NULL_CIPHER\" auth=\"NULL_AUTH\" datctrl=\"1\" snlen=\"7\" poll=\"1\" ext=\"1\"",
         false},
        {"RLC", "cipher=\"AES_CTR\" auth=\"AES_CMAC\" datctrl=\"1\" snlen=\"12\" poll=\"1\" hdrext=\"0\"",
         false},
        {"RLC", "cipher=\"SNOWV_GCM\" datctrl=\"1\" snlen=\"12\" poll=\"1\" hdrext=\"1\"", false},
        {"RLC", "cipher=\"ZUCE\" auth=\"ZUCA\" datctrl=\"1\" snlen=\"7\" ext=\"0\"", false},
        {"RLC", "datctrl=\"0\" pdutype=\"0\" poll=\"1\"", false},
        {"RLC", "datctrl=\"0\" pdutype=\"1\" poll=\"1\"", false},
        {"RLC", "datctrl=\"0\" pdutype=\"2\"", false},
        {"LTE", "cipher=\"NULL_CIPHER\" auth=\"SNOWA\" datctrl=\"1\" snlen=\"12\" poll=\"1\" hdrext=\"0\"",
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.prot) + " " + r.attributes);
        const std::string body = std::string("<stream number=\"1\" packets=\"8\" datalen=\"0..300\">") +
                                 "<protocol prot=\"" + r.prot + "\" dir=\"DOWNLINK\" replay=\"NORMAL\">" +
                                 "<security name=\"ltesa\" " + r.attributes + "/></protocol></stream>";
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
        // The stream is generated from the parsed document; a nonzero error code stops the row
        // before the packets are read.
        genvec g(doc, nullptr, 5);
        ASSERT_EQ(g.get_errcode(), 0u);
        std::shared_ptr<qdata> data;
        g.get(data);
        ASSERT_TRUE(data);
        ASSERT_EQ(data->get_packets().size(), 1u);
        std::shared_ptr<qltesa> receiver;
        // The security record of the first flow becomes the receiving engine's record, with NORMAL
        // replay to match the stream's replay attribute.
        data->get_flows().begin()->second->get_security(receiver);
        ASSERT_TRUE(receiver);
        const bytes sufi = receiver->get_field<bytes>(SUFI);
        auto rand = std::make_shared<qrand>(1);
        std::string normal = "NORMAL";
        qlte engine(rand, receiver, normal);
        const qdata::packet_map lists = data->get_packets();
        for (auto& packet : lists.begin()->second) {
            bytes_ptr in, expected, out = std::make_shared<bytes>();
            packet->get_data(INPUT, in);
            packet->get_data(EXPECT, expected);
            ASSERT_TRUE(in && expected);
            EXPECT_EQ(packet->get_field<uint32_t>(STATUS), 0u);
            EXPECT_EQ(packet->get_field<uint32_t>(OUTLEN), expected->get_size());
            // Each input goes through the receiver and must give status 0 and exactly the expected
            // bytes, whose size also equals the packet's OUTLEN.
            engine.decap_packet(in, out);
            EXPECT_EQ(engine.get_status(), 0u);
            EXPECT_EQ(out->to_string(), expected->to_string());
            // The expected output ends in the SUFI when its last SUFI-sized run of bytes equals
            // the SUFI. The size test comes first so that extract stays in range.
            const bool ends_in_sufi =
                expected->get_size() >= sufi.get_size() &&
                expected->extract(expected->get_size() - sufi.get_size(), sufi.get_size()).to_string() ==
                    sufi.to_string();
            // Only rows marked sufi_back require the SUFI at the end; the other rows make no claim
            // either way.
            if (r.sufi_back) {
                EXPECT_TRUE(ends_in_sufi);
                EXPECT_EQ(expected->get_size(), receiver->get_field<uint16_t>(LENGTHIND) + sufi.get_size());
            }
        }
    }
}

// Without ciphering every integrity algorithm protects the stream: no packet
// expects an error, each sending PDU carries its payload in clear and a MAC-I.
TEST(GenvecLte, NullCipherStreamsOfEveryIntegrityExpectNoError) {
    // Each of the four integrity algorithms runs with NULL_CIPHER, a 12-bit data PDU and a 4-byte
    // MAC-I.
    for (const char* auth : {"SNOWA", "ZUCA", "AES_CMAC", "SNOWVA"}) {
        SCOPED_TRACE(auth);
        const std::string body = std::string("<stream number=\"1\" packets=\"5\" datalen=\"1..40\">") +
                                 "<protocol prot=\"LTE\" dir=\"UPLINK\"><security name=\"ltesa\" "
                                 "cipher=\"NULL_CIPHER\" auth=\"" +
                                 auth +
                                 "\" datctrl=\"1\" snlen=\"12\" "
                                 "icvlen=\"4\"/></protocol></stream>";
        auto doc = qvtest::parse(qvtest::quorvex_doc("zqx", body));
        genvec g(doc, nullptr, 5);
        ASSERT_EQ(g.get_errcode(), 0u);
        ASSERT_EQ(g.get_packet_map().size(), 1u);
        const std::vector<qvtest::packet_view> p = qvtest::view(g.get_packet_map().begin()->second);
        ASSERT_EQ(p.size(), 5u);
        for (const qvtest::packet_view& k : p) {
            EXPECT_EQ(k.status, 0u);
            // The expected PDU is two header bytes, the input, then four MAC-I bytes. A 20-byte
            // input gives 26 bytes.
            ASSERT_EQ(k.expect.size(), 2 + k.input.size() + 4);
            // The payload must sit in clear right after the two header bytes.
            EXPECT_TRUE(std::equal(k.input.begin(), k.input.end(), k.expect.begin() + 2));
        }
    }
}
