"""The photographs of many Debian packages: where they come from, how they are fetched and cut.

Nothing is committed: each package is fetched with `apt-get download` and unpacked with `dpkg -x`
into the work folder (ignored by git), as quality.py does for mate-backgrounds. Every picture
named here was looked at and is a photograph, not drawn art. plasma-workspace-wallpapers and
oxygen-icon-theme are left out on purpose, so that figures can be checked on pictures no one here
has tuned on.
"""
import glob
import io
import hashlib
import os
import struct
import subprocess

from PIL import Image

WIDTH = 768
LARGE_SIZE = (4000, 3000)

# (group, package, how to find the picture in it, name). "tuned-before" is the nature folder the
# palette and the diffusion were tuned on so far; the others are split below.
_MATE = "usr/share/backgrounds/mate/nature/%s.jpg"
_LOMIRI = "usr/share/backgrounds/%s.jpg"
_GCOMPRIS = "usr/share/gcompris-qt/rcc/%s.rcc"
PHOTOS = (
    [("mate", "mate-backgrounds", _MATE % n, n) for n in
     ["Aqua", "Dune", "Garden", "LadyBird", "Storm", "Wood",
      "Blinds", "FreshFlower", "GreenMeadow", "RainDrops", "TwoWings", "YellowFlower"]]
    + [("lomiri", "lomiri-wallpapers-16.04", _LOMIRI % n, n.split("_by_")[0]) for n in
       ["Bridge_by_Sander_Klootwijk", "Dragonfly_by_Bolly", "Picture_0B_by_freespace", "Picture_1A_by_freespace",
        "Wine_by_Jakkub_Mede", "aitzgorri_by_Aitzol_Berasategi", "free_by_Peter_Nerlich",
        "friends_by_Aitzol_Berasategi", "greentock_by_Peter_Nerlich", "life_by_Aitzol_Berasategi",
        "picosdeeuropa_by_Aitzol_Berasategi", "seeding_by_Clements_Engelhardt", "sunset_by_Aitzol_Berasategi"]]
    + [("lomiri", "lomiri-wallpapers-20.04", _LOMIRI % "Kleiber_by_Lukas_Baubkus", "Kleiber")]
    # GCompris keeps its pictures as WebP inside Qt resource files; the number is the picture's
    # place among the resource file's WebP pictures (gcompris-qt-data 3.1), checked by its size.
    + [("gcompris", "gcompris-qt-data", (_GCOMPRIS % rcc, index, size), name) for rcc, index, size, name in [
        ("explore_farm_animals", 1, (1024, 768), "cows"),
        ("explore_farm_animals", 3, (1024, 664), "horses"),
        ("explore_farm_animals", 4, (1024, 768), "cat-on-red"),
        ("explore_farm_animals", 7, (1024, 768), "dog"),
        ("explore_farm_animals", 8, (1024, 683), "owl"),
        ("explore_monuments", 1, (1024, 768), "arena"),
        ("explore_monuments", 3, (1024, 768), "chateau"),
        ("explore_monuments", 5, (1024, 769), "eiffel"),
        ("explore_monuments", 8, (1024, 576), "mont-saint-michel"),
        ("explore_monuments", 11, (1024, 685), "pyramid"),
        ("explore_monuments", 16, (1024, 768), "gateway-night"),
        ("explore_monuments", 17, (1024, 578), "palace"),
        ("explore_monuments", 21, (1024, 768), "golden-temple"),
        ("explore_monuments", 23, (1024, 768), "hawa-mahal"),
        ("explore_monuments", 26, (1024, 768), "rushmore"),
        ("explore_monuments", 31, (1024, 548), "memorial-night"),
        ("explore_monuments", 34, (1024, 808), "stadium-grey"),
        ("explore_monuments", 35, (1024, 720), "petra"),
        ("explore_monuments", 38, (1024, 685), "rio"),
        ("explore_monuments", 40, (1024, 576), "machu-picchu"),
        ("explore_monuments", 46, (1024, 768), "brandenburg-dusk"),
        ("explore_world_animals", 1, (1024, 683), "moose"),
        ("explore_world_animals", 5, (1024, 793), "parrot"),
        ("explore_world_animals", 7, (1024, 683), "lemurs"),
        ("explore_world_animals", 9, (1024, 768), "polar-bear"),
        ("explore_world_animals", 11, (1024, 530), "narwhals"),
        ("explore_world_animals", 13, (1024, 681), "panda"),
    ]]
)

# The 4000 x 3000 subset, four for the time it takes (butteraugli alone takes about 2 GB and a
# minute on a busy machine for one picture): photographs whose sources are at least 4224 pixels
# wide, so that the large pictures are not mostly the scaler's work, two of the tuning part and two
# held out, with a flat sky, a blurred ground, fine leaves and a low sun.
LARGE = ["Bridge", "Dragonfly", "Kleiber", "sunset"]


def group_of(name, source_group):
    """The fixed split, chosen before any figure was seen: the mate photographs stay one group
    (tuned on so far); of the others a third is held out by the first byte of the SHA-1 of their
    name, the rest is for tuning."""
    if source_group == "mate":
        return "mate"
    return "held out" if hashlib.sha1(name.encode()).digest()[0] % 3 == 0 else "tuning"


def _unpack(work, package):
    folder = os.path.join(work, "packages", package)
    done = os.path.join(folder, ".unpacked")
    if os.path.exists(done):
        return folder
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["apt-get", "download", package], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    deb = glob.glob(os.path.join(folder, package + "_*.deb"))[0]
    subprocess.run(["dpkg", "-x", deb, folder], check=True)
    os.remove(deb)
    open(done, "w").close()
    return folder


def _webp_in_resources(path, index):
    """The index-th WebP picture stored in a Qt resource file (RIFF chunks, stored uncompressed)."""
    data = open(path, "rb").read()
    at, found = 0, -1
    while True:
        at = data.find(b"RIFF", at)
        if at < 0:
            raise ValueError("%s holds no WebP picture %d" % (path, index))
        size = struct.unpack("<I", data[at + 4:at + 8])[0]
        if data[at + 8:at + 12] == b"WEBP":
            found += 1
            if found == index:
                return data[at:at + 8 + size]
            at += 8 + size
        else:
            at += 4


def _source(work, package, where):
    folder = _unpack(work, package)
    if isinstance(where, str):
        return Image.open(os.path.join(folder, where)).convert("RGB")
    rcc, index, size = where
    picture = Image.open(io.BytesIO(_webp_in_resources(os.path.join(folder, rcc), index))).convert("RGB")
    if picture.size != size:
        raise ValueError("%s picture %d is %s, not %s: another version of the package" % (rcc, index, picture.size,
                                                                                         size))
    return picture


def photographs(work, large):
    """[(name, group, source package, PNG path)], 768 wide (aspect kept) or, for the LARGE subset,
    4000 x 3000 (the middle 4:3 of the photograph, scaled by Lanczos)."""
    made = []
    os.makedirs(os.path.join(work, "photographs"), exist_ok=True)
    for source_group, package, where, name in PHOTOS:
        if large and name not in LARGE:
            continue
        suffix = "%dx%d" % LARGE_SIZE if large else str(WIDTH)
        path = os.path.join(work, "photographs", "%s-%s.png" % (name, suffix))
        if not os.path.exists(path):
            photo = _source(work, package, where)
            if large:
                w, h = photo.size
                if w * 3 > h * 4:
                    cut = h * 4 // 3
                    photo = photo.crop(((w - cut) // 2, 0, (w - cut) // 2 + cut, h))
                else:
                    cut = w * 3 // 4
                    photo = photo.crop((0, (h - cut) // 2, w, (h - cut) // 2 + cut))
                photo = photo.resize(LARGE_SIZE, Image.LANCZOS)
            else:
                photo = photo.resize((WIDTH, round(photo.height * WIDTH / photo.width)), Image.LANCZOS)
            photo.save(path + ".new.png")
            os.replace(path + ".new.png", path)
        made.append((name, group_of(name, source_group), package, path))
    return made
