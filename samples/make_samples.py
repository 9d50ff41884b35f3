#!/usr/bin/env python3
"""Writes the sample list files: fixed, time-varying and frequently-varying
lists of the live and the on-demand family, each in a Chinese (GBK) and an
English ("_en") variant, gzip-compressed as the servers deliver them.

Deterministic: the same script gives the same files. Run it from anywhere:
    python3 samples/make_samples.py [OUTPUT_DIR]
"""

import base64
import gzip
import io
import os
import random
import sys

CRLF = "\r\n"

# Genres: (Chinese name, English name, genre ID).
GENRES_LIVE = [
    ("新闻", "News", 1),
    ("体育", "Sports", 2),
    ("综艺", "Entertainment", 3),
    ("少儿", "Children", 4),
    ("财经", "Finance", 5),
    ("音乐", "Music", 6),
]
GENRES_VOD = [
    ("电影", "Movies", 11),
    ("电视剧", "Series", 12),
    ("纪录片", "Documentary", 13),
    ("动画", "Animation", 14),
]
SUBGENRES = [
    ("综合", "General"),
    ("地方", "Regional"),
    ("高清", "HD"),
    ("国际", "International"),
]
CITIES = [
    ("北京", "Beijing"),
    ("上海", "Shanghai"),
    ("广州", "Guangzhou"),
    ("深圳", "Shenzhen"),
    ("成都", "Chengdu"),
    ("杭州", "Hangzhou"),
    ("武汉", "Wuhan"),
    ("南京", "Nanjing"),
]
PUBLISHERS = [
    ("星河传媒", "Xinghe Media", "http://www.xinghe.example.com/"),
    ("江南广电", "Jiangnan Broadcasting", "http://tv.jiangnan.example.cn/"),
    ("天行网络", "Tianxing Net", "http://tianxing.example.net/"),
]
PROGRAMMES_LIVE = [
    ("早间新闻", "Morning News"),
    ("午间新闻", "Noon News"),
    ("财经报道", "Business Report"),
    ("体育快讯", "Sports Flash"),
    ("天气预报", "Weather"),
    ("晚间新闻", "Evening News"),
    ("动画乐园", "Cartoon Park"),
    ("音乐排行榜", "Music Charts"),
    ("电影之夜", "Movie Night"),
    ("猫和老鼠 & 朋友", "Tom & Jerry & Friends"),
    ("<直播> 足球", "<Live> Football"),
]
PROGRAMMES_VOD = [
    ("第1集", "Episode 1"),
    ("第2集", "Episode 2"),
    ("第3集", "Episode 3"),
    ("预告片", "Trailer"),
    ("花絮", "Behind the Scenes"),
]


def b64(text, enc):
    return base64.b64encode(text.encode(enc)).decode("ascii")


def esc(s, attr=False):
    s = s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    if attr:
        s = s.replace('"', "&quot;")
    return s


def attrs(pairs):
    return "".join(' %s="%s"' % (k, esc(str(v), True)) for k, v in pairs)


def make_channels(family, zh):
    """The channel descriptions of one family and language."""
    rnd = random.Random(1001 if family == "live" else 50001)
    genres = GENRES_LIVE if family == "live" else GENRES_VOD
    base = 1001 if family == "live" else 50001
    channels = []
    for i in range(30):
        cid = base + i
        city = CITIES[i % len(CITIES)]
        genre = genres[i % len(genres)]
        sub = SUBGENRES[(i // 2) % len(SUBGENRES)]
        pub = PUBLISHERS[i % len(PUBLISHERS)]
        if family == "live":
            name = (city[0] + genre[0] + "频道") if zh else ("%s %s" % (city[1], genre[1]))
        else:
            name = ("%s%s精选%d" % (city[0], genre[0], i + 1)) if zh else (
                "%s %s Selection %d" % (city[1], genre[1], i + 1))
        ch = {
            "id": cid,
            "dbid": 700 + i,
            "bkid": (cid + 5000) if i % 7 == 0 else 0,
            "name": name,
            "genre": genre[0] if zh else genre[1],
            "genreId": genre[2],
            "genreId2": genre[2] + 100 if i % 4 == 1 else 0,
            "genreId3": genre[2] + 200 if i % 8 == 3 else 0,
            "genreId4": 0,
            "genreIds": ("%d,%d" % (genre[2], genre[2] + 100)) if i % 4 == 1 else "",
            "subName": sub[0] if zh else sub[1],
            "subId": "%d-%d" % (genre[2], (i // 2) % len(SUBGENRES)),
            "ord": "%03d" % (i + 1),
            "group": 0,
            "pubName": pub[0] if zh else pub[1],
            "pubUrl": pub[2],
            "comment": ("%s的%s节目" % (city[0], genre[0])) if zh else (
                "%s programmes from %s" % (genre[1], city[1])),
            "index": ("pinyin%02d" % i) if zh else ("%c%02d" % (name[0].upper(), i)),
            "url": "kiv://%s/%d?bit=%d&lang=%s" % (family, cid, 400 + 100 * (i % 5),
                                                   "zh" if zh else "en"),
            "mediaType": "wmv" if i % 3 else "flv",
            "player": "kivplayer",
            "bit": 400 + 100 * (i % 5),
            "ct": 0 if family == "live" else 1800 + 60 * rnd.randrange(0, 90),
            "autoFav": 1 if i < 3 else 0,
            "disLang": "zh-CN" if zh else "en",
            "chat": ("room%d" % cid) if i % 5 == 0 else "",
            "ico": "ico/%d.png" % cid,
        }
        channels.append(ch)
    # Groups: the same programme at several bit rates stands in for one
    # another; at most one member is published.
    for i in (2, 3, 4):
        channels[i]["group"] = 5 if family == "live" else 55
    for i in (10, 11):
        channels[i]["group"] = 9 if family == "live" else 59
    for i in (20, 21, 22, 23):
        channels[i]["group"] = 12 if family == "live" else 62
    # Texts that need escaping.
    channels[6]["name"] = ("少儿 & 家庭" if zh else "Kids & Family")
    channels[7]["comment"] = ('<新> "周末" 特别节目' if zh else '<New> "Weekend" special')
    channels[8]["comment"] = ""  # published as <Comment/>
    channels[8]["chat"] = ""
    return channels


def make_frequent(family, zh, channels):
    """Per-channel frequently-varying values, in file order."""
    rnd = random.Random(7 if family == "live" else 77)
    enc = "gbk" if zh else "ascii"
    area = {
        # Chinese region texts are GBK, English ones ASCII.
        "gd_sz": "广东,深圳" if zh else "Guangdong,Shenzhen",
        "beijing": "北京" if zh else "Beijing",
        "sh_js": "上海;江苏" if zh else "Shanghai;Jiangsu",
        "foreign": ",,海外;;港澳" if zh else ",,Overseas;;HKMacao",
        "china": "中国" if zh else "CN",
    }
    online = [0.5, 0.0, 1.9, 1234.0, 12.5, 87.25, 3.0, 45678.0]
    values = []
    for i, ch in enumerate(channels):
        if i == 29:
            continue  # not current: named by the fixed list only
        v = {
            "id": ch["id"],
            "sq": rnd.randrange(60, 100),
            "nq": rnd.randrange(40, 100),
            "on": online[i % len(online)] if i < 8 else round(rnd.uniform(1, 5000), 2),
            "safe": 0,
            "bl": "",
            "wl": "",
            "children": "",
        }
        if i in (5, 15):
            v["safe"] = 3600
        if i == 16:
            v["safe"] = 36000
        if i == 17:
            v["safe"] = 5000000000  # beyond 32 bits
        if i == 12:
            v["bl"] = b64(area["gd_sz"], enc)
        if i == 13:
            v["wl"] = b64(area["beijing"], enc)
        if i == 14:
            v["wl"] = b64(area["sh_js"], enc)
        if i == 18:
            v["bl"] = b64(area["foreign"], enc)
        if i == 19:
            # Base64 with padding, wrapped with a line break inside.
            t = b64(area["china"], enc)
            v["wl"] = t[:2] + "\n" + t[2:]
        if i == 21:
            v["bl"] = b64(area["beijing"], enc)  # a group member hidden in Beijing
        if i == 24:
            # Descriptive updates since the fixed list: only the non-empty,
            # nonzero values replace the stored ones.
            name = ("%s（更新）" % ch["name"]) if zh else ("%s (updated)" % ch["name"])
            v["children"] = ("<Name>%s</Name><Genera%s/><Comment>%s</Comment>"
                             % (esc(name), attrs([("SubName", "直播" if zh else "Live"),
                                                   ("ID2", 0)]),
                                esc("临时调整" if zh else "Schedule change")))
        if i == 25:
            v["children"] = "<Media%s/>" % attrs([("Bit", 1500), ("Type", "")])
        values.append(v)
    # A channel named only by the frequently-varying list: it is published
    # because this list gives it a name.
    extra_id = channels[-1]["id"] + 1
    values.append({
        "id": extra_id, "sq": 99, "nq": 98, "on": 777.0, "safe": 0, "bl": "", "wl": "",
        "children": "<ID%s/><Name>%s</Name><Genera%s/><URL>%s</URL>" % (
            attrs([("DBID", 999)]), esc("临时直播间" if zh else "Pop-up Studio"),
            attrs([("Name", "综艺" if zh else "Entertainment"), ("ID", 3)]),
            esc("kiv://%s/%d" % (family, extra_id))),
    })
    # A channel named only by the frequently-varying list without a name:
    # never published.
    values.append({"id": extra_id + 1, "sq": 50, "nq": 50, "on": 1.0, "safe": 0, "bl": "",
                   "wl": "", "children": ""})
    return values


def declaration(zh):
    return '<?xml version="1.0" encoding="%s"?>' % ("GB18030" if zh else "UTF-8")


def fixed_text(channels, zh):
    out = [declaration(zh), '<Channels expCyc="86400" minCyc="3600">']
    for c in channels:
        out.append("\t<Channel>")
        out.append("\t\t<ID%s/>" % attrs([("ID", c["id"]), ("DBID", c["dbid"]),
                                         ("BKID", c["bkid"])]))
        out.append("\t\t<Name>%s</Name>" % esc(c["name"]))
        g = [("Name", c["genre"]), ("ID", c["genreId"])]
        if c["genreId2"]:
            g.append(("ID2", c["genreId2"]))
        if c["genreId3"]:
            g.append(("ID3", c["genreId3"]))
        if c["genreIds"]:
            g.append(("GeneraIDS", c["genreIds"]))
        g += [("SubName", c["subName"]), ("SubID", c["subId"]), ("ord", c["ord"])]
        out.append("\t\t<Genera%s/>" % attrs(g))
        if c["group"]:
            out.append("\t\t<Group%s/>" % attrs([("ID", c["group"])]))
        out.append("\t\t<Pub%s/>" % attrs([("Name", c["pubName"]), ("Url", c["pubUrl"])]))
        if c["comment"]:
            out.append("\t\t<Comment>%s</Comment>" % esc(c["comment"]))
        out.append("\t\t<Index>%s</Index>" % esc(c["index"]))
        out.append("\t\t<URL>%s</URL>" % esc(c["url"]))
        out.append("\t\t<Media%s/>" % attrs([("Type", c["mediaType"]), ("Player", c["player"]),
                                            ("Bit", c["bit"]), ("CT", c["ct"])]))
        p = [("AutoFav", c["autoFav"]), ("DisLang", c["disLang"])]
        if c["chat"]:
            p.append(("Chat", c["chat"]))
        p.append(("Ico", c["ico"]))
        out.append("\t\t<Pro%s/>" % attrs(p))
        out.append("\t</Channel>")
    out.append("</Channels>")
    return CRLF.join(out) + CRLF


def timevary_text(family, channels, zh):
    rnd = random.Random(3 if family == "live" else 33)
    titles = PROGRAMMES_LIVE if family == "live" else PROGRAMMES_VOD
    out = [declaration(zh), '<Channels expCyc="1800" minCyc="600">']
    for i, c in enumerate(channels):
        if i == 9:
            continue  # no schedule at all
        out.append("\t<Channel%s>" % attrs([("ID", c["id"])]))
        count = 0 if i == 1 else 1 + (i % 4)
        t = 6 * 3600 + 1800 * (i % 3)
        for k in range(count):
            d = rnd.choice([900, 1800, 3600, 5400])
            title = titles[(i + k) % len(titles)]
            out.append("\t\t<pro%s/>" % attrs([("duration", d), ("time", t),
                                              ("name", title[0] if zh else title[1])]))
            t += d
        if i == 3:
            # An item without a name is dropped by the reader.
            out.append('\t\t<pro duration="600" time="%d" name=""/>' % t)
        out.append("\t</Channel>")
    out.append("</Channels>")
    return CRLF.join(out) + CRLF


def frequent_text(family, values, zh):
    head = attrs([("expCyc", 60), ("minCyc", 30), ("idleCyc", 900),
                  ("fixedTimeStamp", 20261222), ("varyTimeStamp", 2026122215),
                  ("ON", 123456 if family == "live" else 65432), ("CN", len(values)),
                  ("TimeGen", "2026-12-22 15:00:00"), ("TimeBJ", "2026-12-22 23:00:00")])
    out = [declaration(zh), "<Channels%s>" % head]
    for v in values:
        a = [("ID", v["id"]), ("SQ", v["sq"]), ("NQ", v["nq"]), ("ON", v["on"])]
        if v["safe"]:
            a.append(("SafeLevel", v["safe"]))
        if v["bl"]:
            a.append(("Bl", v["bl"]))
        if v["wl"]:
            a.append(("Wl", v["wl"]))
        if v["children"]:
            out.append("\t<Channel%s>%s</Channel>" % (attrs(a), v["children"]))
        else:
            out.append("\t<Channel%s/>" % attrs(a))
    out.append("</Channels>")
    return CRLF.join(out) + CRLF


def write_gz(path, text, enc):
    data = text.encode(enc)
    buf = io.BytesIO()
    name = os.path.basename(path)[:-3]
    with gzip.GzipFile(filename=name, mode="wb", fileobj=buf, mtime=0, compresslevel=9) as f:
        f.write(data)
    with open(path, "wb") as f:
        f.write(buf.getvalue())


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for family, prefix in (("live", "channels"), ("vod", "vodchannels")):
        for zh in (True, False):
            suffix = "" if zh else "_en"
            enc = "gbk" if zh else "ascii"
            channels = make_channels(family, zh)
            values = make_frequent(family, zh, channels)
            files = {
                "fixed": fixed_text(channels, zh),
                "timevary": timevary_text(family, channels, zh),
                "frequentvary": frequent_text(family, values, zh),
            }
            for kind, text in files.items():
                write_gz(os.path.join(out_dir, "%s_%s%s.xml.gz" % (prefix, kind, suffix)), text,
                         enc)


if __name__ == "__main__":
    main()
