<!doctype html public "-//W3C//DTD HTML 4.01 Transitional//EN">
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
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418201&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418201&amp;cPath=418209_463431"><img src="images/kettle_steel.jpg" border="0" alt="Kettle" title=" Kettle " width="120" height="90"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418201&amp;cPath=418209_463431"><b>Kettle</b></a><br>Чайник электрический Vitek VT-1120, 1,7 л</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;250&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418202&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418202&amp;cPath=418209_463431"><img src="images/kettle_glass.gif" border="0" alt="Kettle" title=" Kettle " width="100" height="100"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418202&amp;cPath=418209_463431"><b>Kettle</b></a><br>Чайник стеклянный с подсветкой</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;890&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418203&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418203&amp;cPath=418209_463431"><img src="images/toaster_2.jpg" border="0" alt="Toaster" title=" Toaster " width="150" height="110"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418203&amp;cPath=418209_463431"><b>Toaster</b></a><br>Тостер на 2 ломтика</td>
    <td align="right" class="productListing-data">&nbsp;990&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418204&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418204&amp;cPath=418209_463431"><img src="images/blender_hand.jpg" border="0" alt="Blender" title=" Blender " width="90" height="140"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418204&amp;cPath=418209_463431"><b>Blender</b></a><br>Блендер погружной 600&nbsp;Вт</td>
    <td align="right" class="productListing-data">&nbsp;2&nbsp;450&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418205&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418205&amp;cPath=418209_463431"><img src="images/mixer_planet.gif" border="0" alt="Mixer" title=" Mixer " width="110" height="110"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418205&amp;cPath=418209_463431"><b>Mixer</b></a><br>
    Миксер планетарный
    с чашей 4 л
  </td>
    <td align="right" class="productListing-data">&nbsp;7&nbsp;990&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418206&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418206&amp;cPath=418209_463431"><img src="images/iron_steam.jpg" border="0" alt="Iron" title=" Iron " width="130" height="80"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418206&amp;cPath=418209_463431"><b>Iron</b></a><br>Утюг с паром, подошва керамика</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;790&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418207&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418207&amp;cPath=418209_463431"><img src="images/coffee_drip.jpg" border="0" alt="Coffee" title=" Coffee " width="100" height="130"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418207&amp;cPath=418209_463431"><b>Coffee</b></a><br>Кофеварка капельная</td>
    <td align="right" class="productListing-data">&nbsp;2&nbsp;100&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418208&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418208&amp;cPath=418209_463431"><img src="images/grinder_coffee.gif" border="0" alt="Grinder" title=" Grinder " width="80" height="80"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418208&amp;cPath=418209_463431"><b>Grinder</b></a><br>Кофемолка роторная</td>
    <td align="right" class="productListing-data">&nbsp;850&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418210&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418210&amp;cPath=418209_463431"><img src="images/scales_kitchen.jpg" border="0" alt="Scales" title=" Scales " width="160" height="120"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418210&amp;cPath=418209_463431"><b>Scales</b></a><br>  Весы кухонные электронные  </td>
    <td align="right" class="productListing-data">&nbsp;690&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418211&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418211&amp;cPath=418209_463431"><img src="images/scales_floor.gif" border="0" alt="Scales" title=" Scales " width="120" height="120"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418211&amp;cPath=418209_463431"><b>Scales</b></a><br>Весы напольные стеклянные</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;150&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418212&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418212&amp;cPath=418209_463431"><img src="images/hairdryer_travel.jpg" border="0" alt="Dryer" title=" Dryer " width="110" height="85"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418212&amp;cPath=418209_463431"><b>Dryer</b></a><br>Фен дорожный складной</td>
    <td align="right" class="productListing-data">&nbsp;760&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418213&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418213&amp;cPath=418209_463431"><img src="images/hairdryer_pro.jpg" border="0" alt="Dryer Pro" title=" Dryer Pro " width="240" height="180"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418213&amp;cPath=418209_463431"><b>Dryer Pro</b></a><br>Фен профессиональный 2200&nbsp;Вт</td>
    <td align="right" class="productListing-data">&nbsp;3&nbsp;300&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418214&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418214&amp;cPath=418209_463431"><img src="images/vacuum_bag.jpg" border="0" alt="Vacuum" title=" Vacuum " width="300" height="220"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418214&amp;cPath=418209_463431"><b>Vacuum</b></a><br>Пылесос с мешком,
мощность всасывания 350&nbsp;Вт</td>
    <td align="right" class="productListing-data">&nbsp;5&nbsp;490&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418215&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418215&amp;cPath=418209_463431"><img src="images/vacuum_cyclone.gif" border="0" alt="Cyclone" title=" Cyclone " width="200" height="160"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418215&amp;cPath=418209_463431"><b>Cyclone</b></a><br>Пылесос циклонный без мешка</td>
    <td align="right" class="productListing-data">&nbsp;6&nbsp;990&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418216&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418216&amp;cPath=418209_463431"><img src="images/microwave_20.jpg" border="0" alt="Microwave" title=" Microwave " width="180" height="120"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418216&amp;cPath=418209_463431"><b>Microwave</b></a><br>Микроволновая печь 20 л</td>
    <td align="right" class="productListing-data">&nbsp;4&nbsp;290&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418217&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418217&amp;cPath=418209_463431"><img src="images/microwave_grill.jpg" border="0" alt="Grill" title=" Grill " width="140" height="100"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418217&amp;cPath=418209_463431"><b>Grill</b></a><br>Микроволновая печь с грилем 25 л</td>
    <td align="right" class="productListing-data">&nbsp;6&nbsp;150&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418218&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418218&amp;cPath=418209_463431"><img src="images/multicooker.gif" border="0" alt="Cooker" title=" Cooker " width="100" height="100"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418218&amp;cPath=418209_463431"><b>Cooker</b></a><br>Мультиварка 5 л, 12 программ</td>
    <td align="right" class="productListing-data">&nbsp;3&nbsp;990&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418219&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418219&amp;cPath=418209_463431"><img src="images/juicer_citrus.jpg" border="0" alt="Citrus" title=" Citrus " width="90" height="90"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418219&amp;cPath=418209_463431"><b>Citrus</b></a><br>Соковыжималка для цитрусовых</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;090&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418220&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418220&amp;cPath=418209_463431"><img src="images/juicer_auger.jpg" border="0" alt="Juicer" title=" Juicer " width="120" height="160"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418220&amp;cPath=418209_463431"><b>Juicer</b></a><br>Соковыжималка шнековая</td>
    <td align="right" class="productListing-data">&nbsp;9&nbsp;900&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418221&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418221&amp;cPath=418209_463431"><img src="images/sandwich.gif" border="0" alt="Sandwich" title=" Sandwich " width="110" height="80"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418221&amp;cPath=418209_463431"><b>Sandwich</b></a><br>Сэндвичница</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;320&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418222&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418222&amp;cPath=418209_463431"><img src="images/waffle.jpg" border="0" alt="Waffle" title=" Waffle " width="100" height="100"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418222&amp;cPath=418209_463431"><b>Waffle</b></a><br>Вафельница для венских вафель</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;540&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418223&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418223&amp;cPath=418209_463431"><img src="images/meat_grinder.jpg" border="0" alt="Mincer" title=" Mincer " width="150" height="100"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418223&amp;cPath=418209_463431"><b>Mincer</b></a><br>Мясорубка электрическая 1500&nbsp;Вт</td>
    <td align="right" class="productListing-data">&nbsp;4&nbsp;750&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418224&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418224&amp;cPath=418209_463431"><img src="images/egg_boiler.gif" border="0" alt="Eggs" title=" Eggs " width="80" height="100"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418224&amp;cPath=418209_463431"><b>Eggs</b></a><br>Яйцеварка на 7 яиц</td>
    <td align="right" class="productListing-data">&nbsp;640&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418225&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418225&amp;cPath=418209_463431"><img src="images/yogurt.jpg" border="0" alt="Yogurt" title=" Yogurt " width="100" height="80"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418225&amp;cPath=418209_463431"><b>Yogurt</b></a><br>Йогуртница,
6 баночек</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;190&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418226&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418226&amp;cPath=418209_463431"><img src="images/steamer.jpg" border="0" alt="Steamer" title=" Steamer " width="120" height="150"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418226&amp;cPath=418209_463431"><b>Steamer</b></a><br>Пароварка трёхъярусная</td>
    <td align="right" class="productListing-data">&nbsp;2&nbsp;380&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418227&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418227&amp;cPath=418209_463431"><img src="images/heater_oil.gif" border="0" alt="Heater" title=" Heater " width="160" height="110"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418227&amp;cPath=418209_463431"><b>Heater</b></a><br>Обогреватель масляный, 9 секций</td>
    <td align="right" class="productListing-data">&nbsp;3&nbsp;650&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418228&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418228&amp;cPath=418209_463431"><img src="images/fan_desk.jpg" border="0" alt="Fan" title=" Fan " width="100" height="120"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418228&amp;cPath=418209_463431"><b>Fan</b></a><br>Вентилятор настольный</td>
    <td align="right" class="productListing-data">&nbsp;890&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418229&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418229&amp;cPath=418209_463431"><img src="images/humidifier.jpg" border="0" alt="Humidifier" title=" Humidifier " width="90" height="130"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418229&amp;cPath=418209_463431"><b>Humidifier</b></a><br>Увлажнитель воздуха ультразвуковой</td>
    <td align="right" class="productListing-data">&nbsp;2&nbsp;790&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-odd">
    <td class="productListing-data">&nbsp;418230&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418230&amp;cPath=418209_463431"><img src="images/shaver.gif" border="0" alt="Shaver" title=" Shaver " width="100" height="90"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418230&amp;cPath=418209_463431"><b>Shaver</b></a><br>Бритва сеточная</td>
    <td align="right" class="productListing-data">&nbsp;2&nbsp;240&nbsp;руб.&nbsp;</td>
  </tr>
  <tr class="productListing-even">
    <td class="productListing-data">&nbsp;418231&nbsp;</td>
    <td align="center" class="productListing-data"><a href="product_info.php?products_id=418231&amp;cPath=418209_463431"><img src="images/clipper.jpg" border="0" alt="Clipper" title=" Clipper " width="110" height="110"></a></td>
    <td class="productListing-data"><a href="product_info.php?products_id=418231&amp;cPath=418209_463431"><b>Clipper</b></a><br>Машинка для стрижки волос</td>
    <td align="right" class="productListing-data">&nbsp;1&nbsp;480&nbsp;руб.&nbsp;</td>
  </tr>
</table>
<table border="0" width="100%" cellspacing="0" cellpadding="2">
  <tr>
    <td class="smallText">Показано с <b>1</b> по <b>30</b> (всего <b>30</b> товаров)</td>
    <td class="smallText" align="right">Страницы: &nbsp;<b>1</b>&nbsp;</td>
  </tr>
</table>
</body>
</html>
