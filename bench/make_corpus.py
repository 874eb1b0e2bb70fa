#!/usr/bin/env python3
"""Benchmark corpus for scripts/bench, the same bytes on every run.

  make_corpus.py make DIR [--quick]   writes DIR/small, DIR/large, DIR/utf8, DIR/aaaa, DIR/dbcs and DIR/params.sh
  make_corpus.py hash DIR             prints one hash over every file's relative path and bytes

small: 20,000 files of 4 KiB in a three-level tree; large: 8 files of 32 MiB (--quick: 2,000 files and
2 files of 8 MiB). Lines of ASCII words and Chinese in code page 936, CR LF line ends, the 8-byte ASCII
find text about once per 2 KiB. utf8 is the large set again, its text encoded UTF-8 without a mark. aaaa and dbcs hold one file each for the two searches that must stay
linear: 99 "a" and a "b" in a file of "a", and a double-byte character's trail and lead bytes in a file of
that one character repeated, where every other byte begins an occurrence but none begins a character.
params.sh also holds the hashes of the small set's first five top folders alone (HALF_ORIG, HALF_NEW: the
main dialog's runs take those), what the large set must hold after its replace with match case off (LARGE_CASELESS),
after the regular-expression replace (LARGE_REGEX), and how many occurrences a search finds in it
(LARGE_FOUND; never two on one line, so a count of lines that hold it is the same number).
"""
import hashlib
import os
import random
import re
import sys

FIND = b"#needle#"        # '#' is below 0x40, so it is never the trail byte of a double-byte character
REPLACE = b"#replaced!#"  # 11 bytes: the files grow
# The large set's regular-expression replace: a group put back between other marks. The engine and sd
# write the group as $1, sed -E as \1.
REGEX_FIND = b"#(ne+dle)#"
REGEX_REPLACE = b"<$1>"
REGEX_REPLACE_SED = b"<\\1>"
SEED = 20261215

ASCII_WORDS = ("the of and to in is for on with as by at from this that file line text value count "
               "replace search folder window dialog engine buffer chunk read write index offset length "
               "result status remark question answer batch run list item menu print return static void "
               "struct class public private const unsigned size_t nullptr").split()
CHINESE_WORDS = ("中文 文件 替换 查找 目录 内容 字符 编码 程序 窗口 对话框 结果 备注 成功 失败 数据 测试 "
                 "文本 行尾 批量 用户 系统 错误 信息 格式 长度 位置 缓冲 读取 写入 保存 打开 关闭 设置 "
                 "选项 帮助 关于 版本 说明 示例").split()


def make_pool(rng, n):
    words = [w.encode("ascii") for w in ASCII_WORDS]
    chinese = [w.encode("gbk") for w in CHINESE_WORDS]
    pool = []
    for _ in range(n):
        parts = []
        for _ in range(rng.randint(4, 14)):
            parts.append(rng.choice(chinese) if rng.random() < 0.3 else rng.choice(words))
        pool.append(b" ".join(parts) + b"\r\n")
    return pool


def lines_with_find_text(rng, pool, count):
    lines = rng.choices(pool, k=count)
    mean = sum(len(l) for l in pool) / len(pool)
    p = (mean + len(FIND) + 1) / 2048.0
    for i in range(count):
        if rng.random() < p:
            lines[i] = FIND + b" " + lines[i]
    return lines


def small_file(rng, pool, size):
    out = []
    n = 0
    while True:
        line = rng.choice(pool)
        if rng.random() < (len(line) + len(FIND) + 1) / 2048.0:
            line = FIND + b" " + line
        if n + len(line) > size:
            break
        out.append(line)
        n += len(line)
    pad = size - n
    if pad >= 2:
        out.append(b" " * (pad - 2) + b"\r\n")
    elif pad == 1:
        out.append(b" ")
    return b"".join(out)


def large_file(rng, pool, size):
    mean = sum(len(l) for l in pool) / len(pool)
    data = b"".join(lines_with_find_text(rng, pool, int(size / mean * 1.02)))
    data = data[:size]
    # Never end inside the find text or a double-byte character: cut back to the last line end.
    return data[:data.rfind(b"\r\n") + 2]


class TreeHash:
    def __init__(self):
        self.entries = []

    def add(self, rel, data):
        self.entries.append((rel, hashlib.sha256(data).digest()))

    def hexdigest(self):
        h = hashlib.sha256()
        for rel, digest in sorted(self.entries):
            h.update(rel.encode("utf-8") + b"\0" + digest)
        return h.hexdigest()


def tree_hash(root):
    t = TreeHash()
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                t.add(os.path.relpath(path, root).replace(os.sep, "/"), f.read())
    return t.hexdigest()


def write(root, rel, data, orig, new):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    orig.add(rel, data)
    new.add(rel, data.replace(FIND, REPLACE))


def make(out, quick):
    rng = random.Random(SEED)
    pool = make_pool(rng, 20000)
    params = {"FIND": "'%s'" % FIND.decode(), "REPLACE": "'%s'" % REPLACE.decode(),
              "FIND_HEX": FIND.hex(), "REPLACE_HEX": REPLACE.hex(),
              "REGEX_FIND": "'%s'" % REGEX_FIND.decode(), "REGEX_REPLACE": "'%s'" % REGEX_REPLACE.decode(),
              "REGEX_REPLACE_SED": "'%s'" % REGEX_REPLACE_SED.decode(),
              "REGEX_FIND_HEX": REGEX_FIND.hex(), "REGEX_REPLACE_HEX": REGEX_REPLACE.hex()}

    # Many small: three levels of folders, the files in the lowest.
    fan = (10, 10, 2) if quick else (10, 10, 10)
    per_folder = 10 if quick else 20
    orig, new = TreeHash(), TreeHash()
    # The first five top folders alone, as the dialog's pairs copy them: what they must hold afterwards.
    half_orig, half_new = TreeHash(), TreeHash()
    count = 0
    for a in range(fan[0]):
        for b in range(fan[1]):
            for c in range(fan[2]):
                for k in range(per_folder):
                    rel = "d%02d/e%02d/f%02d/file%05d.txt" % (a, b, c, count)
                    data = small_file(rng, pool, 4096)
                    write(os.path.join(out, "small"), rel, data, orig, new)
                    if a < 5:
                        half_orig.add(rel, data)
                        half_new.add(rel, data.replace(FIND, REPLACE))
                    count += 1
    params.update(SMALL_FILES=count, SMALL_ORIG=orig.hexdigest(), SMALL_NEW=new.hexdigest(),
                  HALF_ORIG=half_orig.hexdigest(), HALF_NEW=half_new.hexdigest())

    # Few large.
    n_large, size = (2, 8 << 20) if quick else (8, 32 << 20)
    orig, new = TreeHash(), TreeHash()
    utf8_orig, utf8_new = TreeHash(), TreeHash()
    caseless, regex, found = TreeHash(), TreeHash(), 0
    for k in range(n_large):
        data = large_file(rng, pool, size)
        write(os.path.join(out, "large"), "big%d.txt" % k, data, orig, new)
        # ASCII case folding is the whole of Unicode's for these letters.
        caseless.add("big%d.txt" % k, re.sub(re.escape(FIND), lambda m: REPLACE, data, flags=re.IGNORECASE))
        regex.add("big%d.txt" % k, re.sub(REGEX_FIND, REGEX_REPLACE_SED, data))
        assert not re.search(re.escape(FIND) + b"[^\n]*" + re.escape(FIND), data), "two occurrences on one line"
        found += data.count(FIND)
        # The same text as UTF-8: a third more bytes, every Chinese character three bytes long.
        write(os.path.join(out, "utf8"), "big%d.txt" % k, data.decode("gbk").encode("utf-8"), utf8_orig, utf8_new)
    params.update(LARGE_FILES=n_large, LARGE_MB=size >> 20, LARGE_ORIG=orig.hexdigest(), LARGE_NEW=new.hexdigest())
    params.update(LARGE_CASELESS=caseless.hexdigest(), LARGE_REGEX=regex.hexdigest(), LARGE_FOUND=found)
    params.update(UTF8_ORIG=utf8_orig.hexdigest(), UTF8_NEW=utf8_new.hexdigest())

    # The two searches that must stay linear; nothing is found in either, so the files stay as they are.
    size = (8 if quick else 32) << 20
    for name, data, find in (("aaaa", b"a" * size, b"a" * 99 + b"b"),
                             ("dbcs", "中".encode("gbk") * (size // 2), b"\xd0" + b"\xd6\xd0" * 49 + b"\xd6")):
        orig, unused = TreeHash(), TreeHash()
        write(os.path.join(out, name), "one.txt", data, orig, unused)
        params[name.upper() + "_FIND_HEX"] = find.hex()
        params[name.upper() + "_ORIG"] = orig.hexdigest()
    params["EXTRA_MB"] = size >> 20

    with open(os.path.join(out, "params.sh"), "w") as f:
        for key, value in params.items():
            f.write("%s=%s\n" % (key, value))


def main(argv):
    if len(argv) >= 3 and argv[1] == "make":
        make(argv[2], "--quick" in argv[3:])
    elif len(argv) == 3 and argv[1] == "hash":
        print(tree_hash(argv[2]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
