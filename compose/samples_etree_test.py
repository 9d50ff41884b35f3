#!/usr/bin/env python3
"""Composes the sample lists with `kivlist compose` and reads the result back
with xml.etree, which honours the GB18030 declaration. Every published
channel must carry exactly what the three input files say after the merge
rules, and exactly the channels the visibility and group rules let through
must be published, each once, in ascending ID order.

usage: samples_etree_test.py KIVLIST SAMPLES_DIR
"""

import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
    return cond


# --- the runtime library's conversions --------------------------------------

def _digits(s):
    s = s.lstrip(" \t\n\r\v\f")
    sign = 1
    if s[:1] in ("+", "-"):
        sign = -1 if s[0] == "-" else 1
        s = s[1:]
    n = 0
    for ch in s:
        if not "0" <= ch <= "9":
            break
        n = n * 10 + ord(ch) - 48
    return sign * n


def u32(s):
    return _digits(s or "") & 0xFFFFFFFF


def u16(s):
    return _digits(s or "") & 0xFFFF


def i64(s):
    v = _digits(s or "") & 0xFFFFFFFFFFFFFFFF
    return v - (1 << 64) if v >= 1 << 63 else v


def f32(s):
    try:
        v = float((s or "").strip() or "0")
    except ValueError:
        v = 0.0
    return struct.unpack("<f", struct.pack("<f", v))[0]


def as_d(v):
    """What "%d" prints for a 32-bit value."""
    v &= 0xFFFFFFFF
    return str(v - (1 << 32) if v >= 1 << 31 else v)


def online_text(v):
    return "%f" % v if v < 1.0 else str(int(v))


# --- reading the input files -------------------------------------------------

def parse_declared(data):
    """Parses XML bytes in the encoding their declaration names. Expat reads
    no multi-byte encoding but UTF-8, so the bytes are decoded here with the
    declared codec (GB18030 for the composed list) and handed over as text."""
    m = re.match(rb'<\?xml[^>]*encoding=["\']([A-Za-z0-9_.-]+)["\']', data)
    codec = m.group(1).decode("ascii") if m else "utf-8"
    return ET.fromstring(data.decode(codec))


def load(path, enc):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    return parse_declared(data)


def b(text, enc):
    return (text or "").encode(enc)


TEXT_FIELDS = ("name", "genreName", "genreIdList", "subGenreName", "subGenreId", "sortKey",
               "publisherName", "publisherHomepage", "comment", "index", "url", "mediaType",
               "playerType", "displayLanguage", "chat", "icon")
NUM_FIELDS = ("channelId", "dbId", "backupId", "genreId", "genreId2", "genreId3", "genreId4",
              "groupId", "bitRate", "contentTime", "autoFavourite")


def empty_record():
    r = {k: b"" for k in TEXT_FIELDS}
    r.update({k: 0 for k in NUM_FIELDS})
    return r


def read_channel_element(ch, enc):
    """The record of one "Channel" element; children are searched forward in
    a fixed order, so one placed before an earlier-found one is missed."""
    r = empty_record()
    kids = list(ch)
    pos = 0

    def find(tag):
        nonlocal pos
        for i in range(pos, len(kids)):
            if kids[i].tag == tag:
                pos = i + 1
                return kids[i]
        return None

    e = find("ID")
    if e is not None:
        r["channelId"] = u32(e.get("ID"))
        r["dbId"] = u32(e.get("DBID"))
        r["backupId"] = u32(e.get("BKID"))
    e = find("Name")
    if e is not None:
        r["name"] = b(e.text, enc)
    e = find("Genera")
    if e is not None:
        r["genreName"] = b(e.get("Name"), enc)
        r["genreId"] = u32(e.get("ID"))
        r["genreId2"] = u32(e.get("ID2"))
        r["genreId3"] = u32(e.get("ID3"))
        r["genreId4"] = u32(e.get("ID4"))
        r["genreIdList"] = b(e.get("GeneraIDS"), enc)
        r["subGenreName"] = b(e.get("SubName"), enc)
        r["subGenreId"] = b(e.get("SubID"), enc)
        r["sortKey"] = b(e.get("ord"), enc)
    e = find("Group")
    if e is not None:
        r["groupId"] = u32(e.get("ID"))
    e = find("Pub")
    if e is not None:
        r["publisherName"] = b(e.get("Name"), enc)
        r["publisherHomepage"] = b(e.get("Url"), enc)
    for tag, field in (("Comment", "comment"), ("Index", "index"), ("URL", "url")):
        e = find(tag)
        if e is not None:
            r[field] = b(e.text, enc)
    e = find("Media")
    if e is not None:
        r["mediaType"] = b(e.get("Type"), enc)
        r["playerType"] = b(e.get("Player"), enc)
        r["bitRate"] = u16(e.get("Bit"))
        r["contentTime"] = u32(e.get("CT"))
    e = find("Pro")
    if e is not None:
        r["autoFavourite"] = u16(e.get("AutoFav"))
        r["displayLanguage"] = b(e.get("DisLang"), enc)
        r["chat"] = b(e.get("Chat"), enc)
        r["icon"] = b(e.get("Ico"), enc)
    return r


B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def decode_area(text):
    vals = [B64.index(c) for c in text if c in B64]
    out = bytearray()
    for i in range(0, len(vals), 4):
        g = vals[i:i + 4]
        if len(g) == 1:
            break
        n = 0
        for v in g:
            n = n * 64 + v
        n <<= 6 * (4 - len(g))
        out += n.to_bytes(3, "big")[:len(g) - 1]
    if len(out) > 2048:
        return None
    data = bytes(out).split(b"\0")[0]
    rules = [[p for p in piece.split(b",") if p] for piece in data.split(b";") if piece]
    return data, rules


class Store:
    def __init__(self):
        self.channels = {}
        self.groups = {}  # group ID -> member IDs in order
        self.frequent = set()
        self.on_total = 0
        self.cn = 0

    def entry(self, cid):
        if cid not in self.channels:
            e = empty_record()
            e.update(channelId=cid, safe=0, programmes=[], sq=0, nq=0, on=0.0, areaText="",
                     rules=None, blacklist=True)
            self.channels[cid] = e
        return self.channels[cid]

    def parse_fixed(self, root, enc):
        for ch in root.findall("Channel"):
            r = read_channel_element(ch, enc)
            e = self.entry(r["channelId"])
            old = e["groupId"]
            for k in TEXT_FIELDS + NUM_FIELDS:
                e[k] = r[k]
            new = r["groupId"]
            if old and new != old and r["channelId"] in self.groups.get(old, []):
                self.groups[old].remove(r["channelId"])
            if new:
                m = self.groups.setdefault(new, [])
                if r["channelId"] not in m:
                    m.append(r["channelId"])

    def parse_timevary(self, root, enc):
        for ch in root.findall("Channel"):
            e = self.entry(u32(ch.get("ID")))
            e["programmes"] = [(_digits(p.get("duration") or ""), _digits(p.get("time") or ""),
                                b(p.get("name"), enc))
                               for p in ch.findall("pro") if p.get("name")]

    def parse_frequent(self, root, enc):
        self.on_total = u32(root.get("ON"))
        self.cn = u32(root.get("CN"))
        for ch in root.findall("Channel"):
            cid = u32(ch.get("ID"))
            self.frequent.add(cid)
            r = read_channel_element(ch, enc)
            e = self.entry(cid)
            area = ch.get("Bl") or ""
            black = True
            if not area:
                area = ch.get("Wl") or ""
                black = False
            if area:
                if area != e["areaText"]:
                    d = decode_area(area)
                    if d is not None:
                        e["rules"] = d[1]
                        e["blacklist"] = black
                e["areaText"] = area
            else:
                e["areaText"] = ""
                e["rules"] = None
            e["sq"] = u16(ch.get("SQ"))
            e["nq"] = u16(ch.get("NQ"))
            e["on"] = f32(ch.get("ON"))
            e["safe"] = i64(ch.get("SafeLevel"))
            for k in TEXT_FIELDS + NUM_FIELDS:
                if k in ("channelId", "groupId"):
                    continue
                if r[k]:
                    e[k] = r[k]

    def visible(self, e, used, region):
        if e["channelId"] not in self.frequent or not e["name"] or used < e["safe"]:
            return False
        rules = e["rules"]
        if not rules:
            return True
        if not region:
            return False
        matched = any(all(p in region for p in rule) for rule in rules)
        blocked = matched if e["blacklist"] else not matched
        return not blocked


# --- the composed list -------------------------------------------------------

ORDER = ["ID", "DBID", "Name", "AdTag", "AutoFavor", "Genera", "GeneraID", "GeneraID2",
         "GeneraID3", "GeneraID4", "GeneraIDS", "SubGenera", "SubGeneraID", "Sort", "Bitrate",
         "ContentTime", "URL", "Publisher", "Homepage", "MediaType", "PlayerType", "Comment",
         "Index", "Chat", "Ico", "DisLang", "SourceQuality", "NetQuality", "OnlineNumber"]


def expected_children(e, enc):
    t = lambda v: v.decode(enc)  # noqa: E731
    out = [("ID", as_d(e["channelId"])), ("DBID", as_d(e["dbId"])), ("Name", t(e["name"])),
           ("AdTag", ""), ("AutoFavor", as_d(e["autoFavourite"])), ("Genera", t(e["genreName"])),
           ("GeneraID", as_d(e["genreId"]))]
    for k, tag in (("genreId2", "GeneraID2"), ("genreId3", "GeneraID3"),
                   ("genreId4", "GeneraID4")):
        if e[k]:
            out.append((tag, as_d(e[k])))
    if e["genreIdList"]:
        out.append(("GeneraIDS", t(e["genreIdList"])))
    out += [("SubGenera", t(e["subGenreName"])), ("SubGeneraID", t(e["subGenreId"])),
            ("Sort", t(e["sortKey"])), ("Bitrate", as_d(e["bitRate"])),
            ("ContentTime", as_d(e["contentTime"])), ("URL", t(e["url"])),
            ("Publisher", t(e["publisherName"])), ("Homepage", t(e["publisherHomepage"])),
            ("MediaType", t(e["mediaType"])), ("PlayerType", t(e["playerType"])),
            ("Comment", t(e["comment"])), ("Index", t(e["index"])), ("Chat", t(e["chat"])),
            ("Ico", t(e["icon"])), ("DisLang", t(e["displayLanguage"])),
            ("SourceQuality", as_d(e["sq"])), ("NetQuality", as_d(e["nq"])),
            ("OnlineNumber", online_text(e["on"]))]
    return out


def run_case(kivlist, samples, case):
    label = case["label"]
    family = "vodchannels" if case.get("vod") else "channels"
    suffix = case.get("suffix", "")
    enc = case.get("enc", "gbk")
    files = {k: os.path.join(samples, case.get("files", {}).get(k, "%s_%s%s.xml.gz" % (family, k,
                                                                                     suffix)))
             for k in ("fixed", "timevary", "frequentvary")}
    args = [kivlist, "compose", "--fixed", files["fixed"], "--timevary", files["timevary"],
            "--frequent", files["frequentvary"]]
    if case.get("vod"):
        args.append("--vod")
    region = case.get("region", {})
    for k in ("country", "area", "province", "city", "net"):
        if k in region:
            args += ["--" + k, region[k].encode(enc)]
    used = case.get("used")
    if used is not None:
        args += ["--used", str(used)]
    if case.get("codepage"):
        args += ["--codepage", str(case["codepage"])]
    with tempfile.TemporaryDirectory() as cwd:
        proc = subprocess.run([a if isinstance(a, bytes) else a.encode() for a in args],
                              cwd=cwd, capture_output=True, timeout=60)
        check(os.listdir(cwd) == [], "%s: nothing written into the current directory" % label)

    # The model of the store after the three parses.
    store = Store()
    store.parse_fixed(load(files["fixed"], enc), enc)
    store.parse_timevary(load(files["timevary"], enc), enc)
    store.parse_frequent(load(files["frequentvary"], enc), enc)
    region_text = b""
    parts = [region.get(k, "").encode(enc) for k in ("country", "area", "province", "city", "net")]
    if parts[0]:
        region_text = parts[0]
    for p in parts[1:]:
        if p:
            region_text += b"/" + p
    used_s = used if used is not None else 0
    visible = {cid for cid, e in store.channels.items() if store.visible(e, used_s, region_text)}

    published_expected = [cid for cid in visible if store.channels[cid]["groupId"] == 0]
    expect_any = bool(visible)
    if not check(proc.returncode == (0 if expect_any else 3),
                 "%s: exit status %d, stderr %r" % (label, proc.returncode, proc.stderr)):
        return
    text = proc.stdout
    check(text.startswith(b'<?xml version="1.0" encoding="GB18030" ?><'),
          "%s: declaration directly followed by the root" % label)
    check(b"\r\n" in text and b"\n" not in text.replace(b"\r\n", b""),
          "%s: every line ends with CR LF" % label)
    check(all(not line.startswith((b" ", b"\t")) for line in text.split(b"\r\n")),
          "%s: no indentation" % label)
    root = parse_declared(text)
    cp = case.get("codepage") or 936
    check(root.tag == ("Channels" if cp == 936 else "Channels%d" % cp),
          "%s: root name %s" % (label, root.tag))

    kids = list(root)
    check(kids and kids[-1].tag == "BaseInfo", "%s: BaseInfo last" % label)
    base = kids[-1]
    check([c.tag for c in base] == ["OnlineNumber", "ChannelNumber"], "%s: BaseInfo shape" % label)
    check(base.findtext("OnlineNumber") == as_d(store.on_total), "%s: online total" % label)
    check(base.findtext("ChannelNumber") == as_d(store.cn), "%s: channel count" % label)

    published = []
    for ch in kids[:-1]:
        if not check(ch.tag == "Channel", "%s: %s inside the root" % (label, ch.tag)):
            continue
        cid = int(ch.findtext("ID")) & 0xFFFFFFFF
        published.append(cid)
        e = store.channels.get(cid)
        if not check(e is not None, "%s: channel %d comes from the lists" % (label, cid)):
            continue
        check(cid in visible, "%s: channel %d is visible" % (label, cid))
        got = [(c.tag, c.text or "") for c in ch if c.tag != "pro"]
        check(got == expected_children(e, enc),
              "%s: channel %d fields\n got %r\nwant %r" % (label, cid, got,
                                                           expected_children(e, enc)))
        pros = [c for c in ch if c.tag == "pro"]
        check(all(c.tag == "pro" for c in list(ch)[len(got):]), "%s: pro last" % label)
        check([list(p.attrib) for p in pros] == [["duration", "time", "name"]] * len(pros),
              "%s: channel %d pro attributes" % (label, cid))
        check([(int(p.get("duration")), int(p.get("time")), p.get("name")) for p in pros]
              == [(d, t, n.decode(enc)) for d, t, n in e["programmes"]],
              "%s: channel %d programmes" % (label, cid))
        check(all(c.text is None for c in pros), "%s: pro without text" % label)
        check(ch.find("AdTag") is not None and not ch.find("AdTag").text,
              "%s: empty AdTag" % label)

    check(len(published) == len(set(published)), "%s: each channel once" % label)
    check(published == sorted(published), "%s: ascending channel IDs" % label)
    for cid in published_expected:
        check(cid in published, "%s: ungrouped visible channel %d published" % (label, cid))
    for gid, members in store.groups.items():
        vis = [m for m in members if m in visible]
        pub = [m for m in members if m in published]
        check(len(pub) == (1 if vis else 0),
              "%s: group %d publishes %r of visible %r" % (label, gid, pub, vis))
    return published


def main():
    kivlist, samples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cn_south = {"country": "中国", "area": "华南", "province": "广东", "city": "深圳",
                "net": "电信"}
    cn_north = {"country": "中国", "area": "华北", "province": "北京", "city": "北京",
                "net": "联通"}
    en_north = {"country": "CN", "area": "North", "province": "Beijing", "city": "Beijing",
                "net": "Unicom"}
    cases = [
        {"label": "live zh Shenzhen", "region": cn_south, "used": 4000},
        {"label": "live zh Beijing", "region": cn_north, "used": 0},
        {"label": "live zh no region", "used": 99999999999},
        {"label": "vod zh Shenzhen", "vod": True, "region": cn_south, "used": 40000},
        {"label": "live en 1252", "suffix": "_en", "enc": "ascii", "codepage": 1252,
         "region": en_north, "used": 3600},
        {"label": "vod en 950", "vod": True, "suffix": "_en", "enc": "ascii", "codepage": 950,
         "region": {"city": "Shenzhen", "net": "Telecom"}},
        # A frequently-varying list that names only channels nobody named: the
        # list holds nothing but BaseInfo and the exit status is 3.
        {"label": "nothing published",
         "files": {"frequentvary": "vodchannels_timevary.xml.gz"},
         "region": cn_south, "used": 0},
    ]
    counts = {}
    for case in cases:
        counts[case["label"]] = run_case(kivlist, samples, case)
    # The cases must differ where the regions and use times do.
    check(counts["live zh Shenzhen"] != counts["live zh Beijing"], "regions change the list")
    check(counts["nothing published"] == [], "nothing published")

    # --log: the three logs land in the current directory, and the state log
    # gives the length of exactly what was written.
    with tempfile.TemporaryDirectory() as cwd:
        p = subprocess.run([kivlist, "compose", "--log",
                            "--fixed", os.path.join(samples, "channels_fixed.xml.gz"),
                            "--timevary", os.path.join(samples, "channels_timevary.xml.gz"),
                            "--frequent", os.path.join(samples, "channels_frequentvary.xml.gz")],
                           cwd=cwd, capture_output=True, timeout=60)
        check(p.returncode == 0, "--log: status %d %r" % (p.returncode, p.stderr))
        names = sorted(os.listdir(cwd))
        check(names == ["channel_group.log", "channellist_dn.log", "channellist_state.log"],
              "--log: files %r" % names)
        if "channellist_state.log" in names:
            with open(os.path.join(cwd, "channellist_state.log"), "rb") as f:
                state = f.read()
            check((",len=%d\r\n" % len(p.stdout)).encode() in state, "--log: state %r" % state)
        if "channellist_dn.log" in names:
            with open(os.path.join(cwd, "channellist_dn.log"), "rb") as f:
                dn = f.read()
            # 1030 is named only by the fixed list: hidden, and logged so.
            check(b"##LIVE,{" + "屏蔽".encode("gbk") + b"}" in dn and b".ID=1030," in dn,
                  "--log: hidden channels listed")

    # A file that cannot be read: status 1, the file named on standard error.
    with tempfile.TemporaryDirectory() as d:
        bad = os.path.join(d, "broken_fixed.xml")
        with open(bad, "wb") as f:
            f.write(b"<Channels><Channel></Channels")
        ok = os.path.join(samples, "channels_timevary.xml.gz")
        freq = os.path.join(samples, "channels_frequentvary.xml.gz")
        for fixed in (bad, os.path.join(d, "missing.xml.gz")):
            p = subprocess.run([kivlist, "compose", "--fixed", fixed, "--timevary", ok,
                                "--frequent", freq], capture_output=True, timeout=60)
            check(p.returncode == 1 and fixed.encode() in p.stderr and p.stdout == b"",
                  "bad file %s: status %d, stderr %r" % (fixed, p.returncode, p.stderr))

    # kivlist check: one line per file with its kind and channel count.
    names = sorted(n for n in os.listdir(samples) if n.endswith(".xml.gz"))
    p = subprocess.run([kivlist, "check"] + [os.path.join(samples, n) for n in names],
                       capture_output=True, timeout=60)
    lines = p.stdout.decode("ascii", "replace").splitlines()
    check(p.returncode == 0 and len(lines) == len(names), "check: %d %r" % (p.returncode, lines))
    for n, line in zip(names, lines):
        kind = "frequentvary" if "frequentvary" in n else "timevary" if "timevary" in n else "fixed"
        count = {"fixed": 30, "timevary": 29, "frequentvary": 31}[kind]
        check(line.startswith(os.path.join(samples, n) + ": %s (by name), %d channels" % (kind,
                                                                                         count)),
              "check: %s" % line)
    with tempfile.TemporaryDirectory() as d:
        bad = os.path.join(d, "list.xml")
        with open(bad, "wb") as f:
            f.write(b"<Channels><Channel ID=\"1\"><pro name=\"x\"/></Channel></Chanels>")
        p = subprocess.run([kivlist, "check", bad], capture_output=True, timeout=60)
        check(p.returncode == 1 and b"No start tag for end tag 'Chanels' at offset 51" in p.stdout, "check bad: %r" % p.stdout)

    for f in FAILURES:
        print("FAIL:", f)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
