#!/usr/bin/env python3
"""Writes the sample catalogue: cat/index.php (windows-1251, no byte-order mark) and cat/images/.

Run from anywhere; needs ImageMagick's convert. The output is committed, so this is only needed to
change the catalogue.
"""
import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent / "cat"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# code, picture file, width x height, shape, colour, label, name cell text, price cell text
PRODUCTS = [
    ("418201", "kettle_steel.jpg", (120, 90), "circle", "#4a7fb5", "Kettle", "Чайник электрический Vitek VT-1120, 1,7 л", "1&nbsp;250"),
    ("418202", "kettle_glass.gif", (100, 100), "roundrectangle", "#7fb5d9", "Kettle", "Чайник стеклянный с подсветкой", "1&nbsp;890"),
    ("418203", "toaster_2.jpg", (150, 110), "rectangle", "#c0392b", "Toaster", "Тостер на 2 ломтика", "990"),
    ("418204", "blender_hand.jpg", (90, 140), "roundrectangle", "#27ae60", "Blender", "Блендер погружной 600&nbsp;Вт", "2&nbsp;450"),
    ("418205", "mixer_planet.gif", (110, 110), "circle", "#8e44ad", "Mixer", "\n    Миксер планетарный\n    с чашей 4 л\n  ", "7&nbsp;990"),
    ("418206", "iron_steam.jpg", (130, 80), "polygon", "#e67e22", "Iron", "Утюг с паром, подошва керамика", "1&nbsp;790"),
    ("418207", "coffee_drip.jpg", (100, 130), "rectangle", "#6e4b3a", "Coffee", "Кофеварка капельная", "2&nbsp;100"),
    ("418208", "grinder_coffee.gif", (80, 80), "circle", "#5d4037", "Grinder", "Кофемолка роторная", "850"),
    ("418210", "scales_kitchen.jpg", (160, 120), "rectangle", "#95a5a6", "Scales", "  Весы кухонные электронные  ", "690"),
    ("418211", "scales_floor.gif", (120, 120), "roundrectangle", "#34495e", "Scales", "Весы напольные стеклянные", "1&nbsp;150"),
    ("418212", "hairdryer_travel.jpg", (110, 85), "polygon", "#d35400", "Dryer", "Фен дорожный складной", "760"),
    ("418213", "hairdryer_pro.jpg", (240, 180), "polygon", "#c0392b", "Dryer Pro", "Фен профессиональный 2200&nbsp;Вт", "3&nbsp;300"),
    ("418214", "vacuum_bag.jpg", (300, 220), "circle", "#2980b9", "Vacuum", "Пылесос с мешком,\nмощность всасывания 350&nbsp;Вт", "5&nbsp;490"),
    ("418215", "vacuum_cyclone.gif", (200, 160), "circle", "#16a085", "Cyclone", "Пылесос циклонный без мешка", "6&nbsp;990"),
    ("418216", "microwave_20.jpg", (180, 120), "rectangle", "#7f8c8d", "Microwave", "Микроволновая печь 20 л", "4&nbsp;290"),
    ("418217", "microwave_grill.jpg", (140, 100), "rectangle", "#2c3e50", "Grill", "Микроволновая печь с грилем 25 л", "6&nbsp;150"),
    ("418218", "multicooker.gif", (100, 100), "circle", "#e74c3c", "Cooker", "Мультиварка 5 л, 12 программ", "3&nbsp;990"),
    ("418219", "juicer_citrus.jpg", (90, 90), "circle", "#f39c12", "Citrus", "Соковыжималка для цитрусовых", "1&nbsp;090"),
    ("418220", "juicer_auger.jpg", (120, 160), "roundrectangle", "#f1c40f", "Juicer", "Соковыжималка шнековая", "9&nbsp;900"),
    ("418221", "sandwich.gif", (110, 80), "rectangle", "#d4ac0d", "Sandwich", "Сэндвичница", "1&nbsp;320"),
    ("418222", "waffle.jpg", (100, 100), "roundrectangle", "#ca6f1e", "Waffle", "Вафельница для венских вафель", "1&nbsp;540"),
    ("418223", "meat_grinder.jpg", (150, 100), "polygon", "#922b21", "Mincer", "Мясорубка электрическая 1500&nbsp;Вт", "4&nbsp;750"),
    ("418224", "egg_boiler.gif", (80, 100), "circle", "#f7dc6f", "Eggs", "Яйцеварка на 7 яиц", "640"),
    ("418225", "yogurt.jpg", (100, 80), "roundrectangle", "#fdfefe", "Yogurt", "Йогуртница,\n6 баночек", "1&nbsp;190"),
    ("418226", "steamer.jpg", (120, 150), "roundrectangle", "#48c9b0", "Steamer", "Пароварка трёхъярусная", "2&nbsp;380"),
    ("418227", "heater_oil.gif", (160, 110), "rectangle", "#a04000", "Heater", "Обогреватель масляный, 9 секций", "3&nbsp;650"),
    ("418228", "fan_desk.jpg", (100, 120), "circle", "#5dade2", "Fan", "Вентилятор настольный", "890"),
    ("418229", "humidifier.jpg", (90, 130), "roundrectangle", "#aed6f1", "Humidifier", "Увлажнитель воздуха ультразвуковой", "2&nbsp;790"),
    ("418230", "shaver.gif", (100, 90), "polygon", "#1b2631", "Shaver", "Бритва сеточная", "2&nbsp;240"),
    ("418231", "clipper.jpg", (110, 110), "rectangle", "#566573", "Clipper", "Машинка для стрижки волос", "1&nbsp;480"),
]

PAGE_HEAD = """<!doctype html public "-//W3C//DTD HTML 4.01 Transitional//EN">
<html dir="LTR" lang="ru">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<title>Прайс-каталог: Мелкая бытовая техника</title>
<link rel="stylesheet" type="text/css" href="stylesheet.css">
</head>
<body marginwidth="0" marginheight="0" topmargin="0" bottommargin="0" leftmargin="0" rightmargin="0">
<table border="0" width="100%" cellspacing="0" cellpadding="1">
  <tr class="headerNavigation">
    <td class="headerNavigation">&nbsp;&nbsp;<a href="index.php" class="headerNavigation">Каталог</a> &raquo; <a href="index.php?cPath=418209" class="headerNavigation">Бытовая техника</a> &raquo; <a href="index.php?cPath=418209_463431" class="headerNavigation">Мелкая бытовая техника</a></td>
  </tr>
</table>
<table border="0" width="100%" cellspacing="0" cellpadding="2">
  <tr>
    <td class="pageHeading">Мелкая бытовая техника</td>
  </tr>
</table>
<table border="0" width="100%" cellspacing="0" cellpadding="2" class="productListing">
  <tr>
    <td align="center" class="productListing-heading">&nbsp;Код&nbsp;</td>
    <td align="center" class="productListing-heading">&nbsp;</td>
    <td class="productListing-heading">&nbsp;Наименование&nbsp;</td>
    <td align="right" class="productListing-heading">&nbsp;Цена&nbsp;</td>
  </tr>
"""

ROW = """  <tr class="productListing-{parity}">
    <td class="productListing-data">&nbsp;{code}&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id={code}&amp;cPath=418209_463431"><img src="images/{stem}.{ext}" border="0" alt="{label}" title=" {label} " width="{width}" height="{height}"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id={code}&amp;cPath=418209_463431"><b>{label}</b></a><br>{name}</td>
    <td align="right" class="productListing-data">&nbsp;{price}&nbsp;руб.&nbsp;</td>
  </tr>
"""

PAGE_TAIL = """</table>
<table border="0" width="100%" cellspacing="0" cellpadding="2">
  <tr>
    <td class="smallText">Показано с <b>1</b> по <b>{count}</b> (всего <b>{count}</b> товаров)</td>
    <td class="smallText" align="right">Страницы: &nbsp;<b>1</b>&nbsp;</td>
  </tr>
</table>
</body>
</html>
"""


def shape_draw(shape, width, height):
    w, h = width - 1, height - 1
    top = 6
    bottom = h - 22
    if shape == "circle":
        r = min(w, bottom - top) // 2
        cx, cy = w // 2, top + (bottom - top) // 2
        return f"circle {cx},{cy} {cx + r},{cy}"
    if shape == "roundrectangle":
        return f"roundrectangle 8,{top} {w - 8},{bottom} 12,12"
    if shape == "polygon":
        return f"polygon 8,{bottom} {w // 2},{top} {w - 8},{bottom}"
    return f"rectangle 10,{top} {w - 10},{bottom}"


def make_picture(path, size, shape, colour, label):
    width, height = size
    pointsize = max(10, min(18, width // (len(label) // 2 + 3)))
    command = [
        "convert", "-size", f"{width}x{height}", "xc:#f4f4f0",
        "-fill", colour, "-stroke", "#333333", "-strokewidth", "2",
        "-draw", shape_draw(shape, width, height),
        "-stroke", "none", "-fill", "#222222", "-font", FONT, "-pointsize", str(pointsize),
        "-gravity", "south", "-annotate", "+0+3", label,
    ]
    if path.suffix == ".jpg":
        command += ["-quality", "80", "-strip"]
    else:
        command += ["-colors", "32", "-strip"]
    subprocess.run(command + [str(path)], check=True)


def main():
    (ROOT / "images").mkdir(parents=True, exist_ok=True)
    rows = []
    for index, (code, picture, size, shape, colour, label, name, price) in enumerate(PRODUCTS):
        stem, ext = picture.rsplit(".", 1)
        make_picture(ROOT / "images" / picture, size, shape, colour, label)
        rows.append(ROW.format(parity="odd" if index % 2 == 0 else "even", code=code, stem=stem,
                               ext=ext, label=label, width=size[0], height=size[1], name=name,
                               price=price))
    page = PAGE_HEAD + "".join(rows) + PAGE_TAIL.format(count=len(PRODUCTS))
    (ROOT / "index.php").write_bytes(page.replace("\n", "\r\n").encode("windows-1251"))


if __name__ == "__main__":
    main()
