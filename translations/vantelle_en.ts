<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutMeDlg</name>
    <message>
        <location filename="../about/aboutmedlg.ui" line="+20"/>
        <source>关于 Vantelle</source>
        <translation>About Vantelle</translation>
    </message>
    <message>
        <location line="+32"/>
        <source>Vantelle v1.1</source>
        <translation>Vantelle v1.1</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>主页： &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</source>
        <translation>Home page: &lt;a href=&quot;%1&quot;&gt;%1&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:10pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;操作前请做好数据备份，数据无价，请谨慎操作。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;邮箱：%1&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;QQ：%2&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;版本历史&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;v1.1（2020-12-14）&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;    1）修复拖放文件清理隐私信息时，文件的属性和修改时间改变的BUG。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;    2）修复不勾选“另存为新文件”时，清理失败的BUG。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;v1.0（2020-11-29）&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;    1）发布1.0。&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=&quot; font-family:&apos;微软雅黑&apos;; font-size:10pt; font-weight:400; font-style:normal;&quot;&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;Back up your data before you start: data is priceless, take care.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;E-mail: %1&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;QQ: %2&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;Version history&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;v1.1 (2020-12-14)&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;    1) Fixed: cleaning dropped files changed their attributes and modification time.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;    2) Fixed: cleaning failed when &quot;Save as new files&quot; was not checked.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;v1.0 (2020-11-29)&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;&quot;&gt;&lt;span style=&quot; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;    1) First release.&lt;/span&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=&quot;-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; font-family:&apos;SimSun&apos;; font-size:9pt;&quot;&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <location filename="../app/commandline.cpp" line="+36"/>
        <source>未知的选项：%1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <location line="+27"/>
        <source>用法：vantelle [选项] [路径...]

给出一个目录：查找其中的图像和视频文件。
给出图像或视频文件：确认后直接清理其扩展信息并覆盖原文件，与拖放到窗口中相同。

选项：
  -h, --help     显示本帮助
  -v, --version  显示版本
  --             其后的参数都是路径
</source>
        <translation>Usage: vantelle [options] [PATH...]

A folder: find the image and video files in it.
Image or video files: after a confirmation, remove their metadata in place, as for files dropped onto the window.

Options:
  -h, --help     show this help
  -v, --version  show the version
  --             every argument after it is a path
</translation>
    </message>
</context>
<context>
    <name>DisclosureDialog</name>
    <message>
        <location filename="../app/disclosuredialog.cpp" line="+16"/>
        <source>扩展信息 - %1</source>
        <translation>Extended information - %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>项目</source>
        <translation>Item</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>内容</source>
        <translation>Value</translation>
    </message>
</context>
<context>
    <name>DisclosureText</name>
    <message>
        <location filename="../app/disclosuretext.cpp" line="+57"/>
        <source>无法读取扩展信息：%1</source>
        <translation>Cannot read the extended information: %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>位置 %1</source>
        <translation>Location %1</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>拍摄于 %1</source>
        <translation>Taken %1</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>下载自 %1</source>
        <translation>Downloaded from %1</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>共 %1 项，%2</source>
        <translation>%1 items, %2</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>另有 %1 项，共 %2</source>
        <translation>%1 more, %2 in all</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>扩展信息共 %1</source>
        <translation>Extended information: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未发现扩展信息</source>
        <translation>No extended information found</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>无法读取</source>
        <translation>Cannot be read</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>将删除</source>
        <translation>To remove</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>共删除</source>
        <translation>Removed</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>%1 项，%2</source>
        <translation>%1 items, %2</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>GPS 位置</source>
        <translation>GPS position</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>GPS 海拔</source>
        <translation>GPS altitude</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>GPS 时间</source>
        <translation>GPS time</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>拍摄时间</source>
        <translation>Date taken</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>相机厂商</source>
        <translation>Camera make</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>相机型号</source>
        <translation>Camera model</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>机身序列号</source>
        <translation>Body serial number</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>镜头型号</source>
        <translation>Lens model</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>镜头序列号</source>
        <translation>Lens serial number</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>相机所有者</source>
        <translation>Camera owner</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>作者</source>
        <translation>Artist</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>创作者 (XMP)</source>
        <translation>Creator (XMP)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>署名 (IPTC)</source>
        <translation>By-line (IPTC)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>版权</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>版权 (XMP)</source>
        <translation>Rights (XMP)</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>地点</source>
        <translation>Location</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>城市</source>
        <translation>City</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>省/州</source>
        <translation>State/Province</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>国家</source>
        <translation>Country</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>关键词</source>
        <translation>Keywords</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>软件</source>
        <translation>Software</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>创建工具</source>
        <translation>Creator tool</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>生成提示词</source>
        <translation>Generation prompt</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>注释</source>
        <translation>Comment</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>文本块</source>
        <translation>Text chunk</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>色彩配置文件</source>
        <translation>Colour profile</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>下载来源</source>
        <translation>Downloaded from</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>来源网页</source>
        <translation>Linked from</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>下载记录</source>
        <translation>Download note</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>附带内容</source>
        <translation>Embedded</translation>
    </message>
</context>
<context>
    <name>ImageInfoCleaner</name>
    <message>
        <location filename="../app/imageinfocleaner.cpp" line="+13"/>
        <source>未发现扩展信息，文件内容未变。</source>
        <translation>No metadata found; the file is unchanged.</translation>
    </message>
    <message>
        <location line="+8"/>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <location line="+2"/>
        <source>已删除：%1</source>
        <translation>Removed: %1</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>已删除：%1 等共 %2 项，%3</source>
        <translation>Removed: %1 and more, %2 parts in all, %3</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <location filename="../app/mainwindow.ui" line="+24"/>
        <source>Vantelle</source>
        <translation>Vantelle</translation>
    </message>
    <message>
        <location line="+9"/>
        <source>选择目录：</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>选择目录</source>
        <translation>Choose folder</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>名称过滤：</source>
        <translation>Name filter:</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>限定子目录层次：</source>
        <translation>Limit sub-folder depth:</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>限定子目录层次</source>
        <translation>Limit sub-folder depth</translation>
    </message>
    <message>
        <location line="+25"/>
        <source>查找文件</source>
        <translation>Find files</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>文件列表</source>
        <translation>File list</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>目录</source>
        <translation>Folder</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>文件存在时覆盖</source>
        <translation>Overwrite existing files</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>另存为新文件</source>
        <translation>Save as new files</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>存储新文件的目录</source>
        <translation>Folder for new files</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>选择新目录</source>
        <translation>Choose output folder</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>保留文件的属性</source>
        <translation>Keep attributes</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保留文件修改时间</source>
        <translation>Keep modified time</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保留文件创建时间</source>
        <translation>Keep creation time</translation>
    </message>
    <message>
        <location line="+37"/>
        <source>保留图像方向</source>
        <translation>Keep orientation</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保留色彩配置</source>
        <translation>Keep colour profile</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保留HDR增益图</source>
        <translation>Keep HDR gain map</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保留拍摄时间</source>
        <translation>Keep date taken</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>保留版权署名</source>
        <translation>Keep credit</translation>
    </message>
    <message>
        <location line="-54"/>
        <source>窗口置顶</source>
        <translation>On top</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>保留动态照片</source>
        <translation>Keep motion photo</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>删除扩展信息</source>
        <translation>Remove metadata</translation>
    </message>
    <message>
        <location line="+35"/>
        <location line="+43"/>
        <location line="+3"/>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <location line="-13"/>
        <source>拖放文件到窗口中，会直接清理图像的扩展信息，并覆盖原文件，请谨慎操作。</source>
        <translation>Files dropped onto the window are cleaned at once and overwritten; take care.</translation>
    </message>
    <message>
        <location filename="../app/cleancommands.cpp" line="+46"/>
        <location line="+8"/>
        <location line="+10"/>
        <location line="+113"/>
        <location line="+129"/>
        <location filename="../app/openpaths.cpp" line="+22"/>
        <source>提示</source>
        <translation>Information</translation>
    </message>
    <message>
        <location line="-260"/>
        <source>请选择存储新文件的目录。</source>
        <translation>Please choose the folder for the new files.</translation>
    </message>
    <message>
        <location line="+1"/>
        <location line="+8"/>
        <location line="+10"/>
        <location line="+112"/>
        <location line="+129"/>
        <location filename="../app/openpaths.cpp" line="+0"/>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <location line="-185"/>
        <source>清理成功</source>
        <translation>Cleaned</translation>
    </message>
    <message>
        <location line="+1"/>
        <source>清理失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <location line="+102"/>
        <source>扩展信息删除后将直接覆盖原文件。你确认要这样吗？
扩展信息删除后无法恢复。</source>
        <translation>The cleaned files will overwrite the originals. Do you want to go on?
Removed metadata cannot be restored.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>正在清理拖放的文件 %1 / %2</source>
        <translation>Cleaning dropped files %1 / %2</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>拖放文件[ %1 ]个。
清理成功[ %2 ]个。
清理失败[ %3 ]个。</source>
        <translation>Files dropped: %1.
Cleaned: %2.
Failed: %3.</translation>
    </message>
    <message>
        <location filename="../app/filelist.cpp" line="+148"/>
        <source>正在查找图像和视频文件……
已查看目录和文件 %1 个</source>
        <translation>Finding image and video files…
Folders and files seen: %1</translation>
    </message>
    <message>
        <location line="+40"/>
        <source>正在列出找到的文件 %1 / %2</source>
        <translation>Listing the files found %1 / %2</translation>
    </message>
    <message>
        <location line="+55"/>
        <source>正在排序找到的 %1 个文件……</source>
        <translation>Sorting the %1 files found…</translation>
    </message>
    <message>
        <location line="+45"/>
        <source>查找已取消，列表不完整。</source>
        <translation>Search cancelled: the list is incomplete.</translation>
    </message>
    <message>
        <location filename="../app/cleancommands.cpp" line="-106"/>
        <location filename="../app/openpaths.cpp" line="+25"/>
        <source>……等共 %1 个</source>
        <translation>… %1 in all</translation>
    </message>
    <message>
        <location filename="../app/openpaths.cpp" line="+1"/>
        <source>以下路径不存在：
%1</source>
        <translation>These paths do not exist:
%1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>一次只能查找一个目录，请只给出一个目录。</source>
        <translation>Only one folder can be searched at a time; please give one folder.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>不能同时给出目录和文件：请只给出一个目录，或者只给出要清理的文件。</source>
        <translation>A folder and files cannot be given together: give one folder, or only the files to clean.</translation>
    </message>
    <message>
        <location line="+15"/>
        <source>没有可以清理的图像或视频文件（%1）。</source>
        <translation>There is no image or video file to clean (%1).</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>要清理的文件[ %1 ]个。</source>
        <translation>Files to clean: %1.</translation>
    </message>
    <message>
        <location filename="../app/optioncontrols.cpp" line="+56"/>
        <source>请选择要查找的目录</source>
        <translation>Choose the folder to search</translation>
    </message>
    <message>
        <location line="+16"/>
        <source>请选择存储新文件的目录</source>
        <translation>Choose the folder for the new files</translation>
    </message>
    <message>
        <location filename="../app/filerowmenu.cpp" line="+20"/>
        <source>查看扩展信息…</source>
        <translation>View extended information…</translation>
    </message>
    <message>
        <location filename="../app/cleancommands.cpp" line="-122"/>
        <source>存储新文件的目录在查找的目录之内，查找之后才选定。请重新查找后再清理。</source>
        <translation>The folder for new files lies inside the searched folder and was chosen after the search. Search again, then clean.</translation>
    </message>
    <message>
        <location line="-10"/>
        <source>存储新文件的目录就是查找的目录，新文件会覆盖原文件。请另选一个目录。</source>
        <translation>The folder for new files is the searched folder: the new files would replace the originals. Choose another folder.</translation>
    </message>
    <message>
        <location line="+88"/>
        <source>正在清理文件 %1 / %2</source>
        <translation>Cleaning files %1 / %2</translation>
    </message>
    <message>
        <location line="+28"/>
        <location line="+108"/>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <location line="-107"/>
        <source>清理成功[ %1 ]个。
清理失败[ %2 ]个，其中 %3 个位于新文件目录中，没有列出：
%4</source>
        <translation>Cleaned: %1.
Failed: %2, %3 of them inside the output folder, not listed:
%4</translation>
    </message>
</context>
<context>
    <name>ProgressGate</name>
    <message>
        <location filename="../app/progressgate.cpp" line="+130"/>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>ReasonText</name>
    <message>
        <location filename="../app/reasontext.cpp" line="+19"/>
        <source>文件不存在。</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>无法读取文件。</source>
        <translation>Cannot read the file.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无法读取文件：%1</source>
        <translation>Cannot read the file: %1</translation>
    </message>
    <message>
        <location line="-2"/>
        <source>不支持的文件类型（只清理 %1 文件）。</source>
        <translation>Unsupported file type (only %1 files are cleaned).</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>目标文件已存在（勾选“文件存在时覆盖”可替换它）。</source>
        <translation>The target file exists (check &quot;Overwrite existing files&quot; to replace it).</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无法创建目录。</source>
        <translation>Cannot create the folder.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无法创建目录：%1</source>
        <translation>Cannot create the folder: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无法写入文件。</source>
        <translation>Cannot write the file.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>无法写入文件：%1</source>
        <translation>Cannot write the file: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>清理期间文件被改动，原文件未作修改。</source>
        <translation>The file changed while it was being cleaned; it was left as it is.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>不是普通文件。</source>
        <translation>Not a regular file.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>目标位置是链接，不会跟随写入。</source>
        <translation>The target is a link; it is not followed.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>目标位置是链接，不会跟随写入：%1</source>
        <translation>The target is a link; it is not followed: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>文件还有其他名称（硬链接），原文件未作修改。</source>
        <translation>The file has other names (hard links); it was left as it is.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>文件已损坏，原文件未作修改。</source>
        <translation>The file is damaged; it was left as it is.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>文件已损坏，原文件未作修改：%1</source>
        <translation>The file is damaged; it was left as it is: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>文件结构不在可安全清理之列，原文件未作修改。</source>
        <translation>The file has a structure that cannot be cleaned safely; it was left as it is.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>文件结构不在可安全清理之列，原文件未作修改：%1</source>
        <translation>The file has a structure that cannot be cleaned safely; it was left as it is: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>文件正被其他程序写入，原文件未作修改。</source>
        <translation>Another program is writing the file; it was left as it is.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>与另一个文件的输出文件相同。</source>
        <translation>Same output file as another file.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>与另一个文件的输出文件相同：%1</source>
        <translation>Same output file as %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>链接指向的文件不存在。</source>
        <translation>The link leads to nothing.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>位于新文件目录中，未作修改。</source>
        <translation>Inside the output folder; left as it is.</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>新文件会覆盖一个原文件，原文件未作修改。</source>
        <translation>The new file would replace an original; left as it is.</translation>
    </message>
    <message>
        <location line="+0"/>
        <source>新文件会覆盖一个原文件，原文件未作修改：%1</source>
        <translation>The new file would replace an original; left as it is: %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>清理失败。</source>
        <translation>Cleaning failed.</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>%1 超出文件末尾</source>
        <translation>%1 runs past the end of the file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 块超出文件末尾</source>
        <translation>%1 chunk runs past the end of the file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 盒超出文件末尾</source>
        <translation>%1 box runs past the end of the file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>段的数量过多</source>
        <translation>too many segments</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>块的数量过多</source>
        <translation>too many chunks</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>区块的数量过多</source>
        <translation>too many blocks</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>盒的数量过多</source>
        <translation>too many boxes</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目过多，清理后的文件片段过多</source>
        <translation>too many items</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 覆盖了图像的扫描数据</source>
        <translation>%1 runs over the image&apos;s scan</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 覆盖了图像的帧头</source>
        <translation>%1 runs over the image&apos;s frame header</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>块类型不是四个字母</source>
        <translation>chunk type is not four letters</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>块类型不是四个字符</source>
        <translation>chunk type is not four characters</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>RIFF 大小小于其头部</source>
        <translation>RIFF size is smaller than its header</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>RIFF 大小止于某个块的头部之中</source>
        <translation>RIFF size ends inside a chunk header</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>RIFF 块在图像之前结束</source>
        <translation>RIFF chunk ends before the image</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>VP8X 块太短</source>
        <translation>VP8X chunk is too short</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 块超出 RIFF 块末尾</source>
        <translation>%1 chunk runs past the end of the RIFF chunk</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 块超出其所在帧的末尾</source>
        <translation>%1 chunk runs past the end of its frame</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>RIFF 大小超出可写范围</source>
        <translation>RIFF size would not fit</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>未知的区块类型 0x%1</source>
        <translation>unknown block type 0x%1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>图形控制区块长 %1 字节，而非 4 字节</source>
        <translation>graphic control of %1 bytes, not 4</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>图形控制区块长 %1 字节，其后还有数据</source>
        <translation>graphic control of %1 bytes, followed by more</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 的循环次数前后不一</source>
        <translation>%1 loop counts differ</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>两个项目的 ID 都是 %1</source>
        <translation>two items with ID %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>pitm 指向不存在的项目</source>
        <translation>pitm names an unknown item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 引用指向不存在的项目</source>
        <translation>%1 reference names an unknown item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iloc 指向不存在的项目，或重复列出同一项目</source>
        <translation>iloc names an unknown item, or one item twice</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>ipma 指向不存在的项目</source>
        <translation>ipma names an unknown item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>ipma 指向不存在的属性</source>
        <translation>ipma names an unknown property</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据超出文件末尾</source>
        <translation>item data runs past the end of the file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据超出 idat 末尾</source>
        <translation>item data runs past the end of idat</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 盒太短</source>
        <translation>%1 box is too short</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 的计数超出其盒</source>
        <translation>%1 count runs past its box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 的条目超出其盒</source>
        <translation>%1 entry runs past its box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iloc 偏移量溢出</source>
        <translation>iloc offset overflows</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 引用超出其盒</source>
        <translation>%1 reference runs past its box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 组超出其盒</source>
        <translation>%1 group runs past its box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 中的盒头部不完整</source>
        <translation>box header cut short in meta</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 盒超出其父盒</source>
        <translation>%1 box runs past its parent</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>文件末尾有 %1 个多余字节</source>
        <translation>%1 stray bytes at the end of the file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 盒的头部不完整</source>
        <translation>%1 box header cut short</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 盒比其头部还短</source>
        <translation>%1 box is shorter than its header</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>ftyp 不是第一个盒</source>
        <translation>ftyp is not the first box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>没有 meta 盒</source>
        <translation>no meta box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>有不止一个 meta 盒</source>
        <translation>more than one meta box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>主项目不是图像</source>
        <translation>the primary item is not a picture</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>保留的图像由要删除的项目构成</source>
        <translation>a kept picture is made of a removed item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>实体组包含要删除的项目</source>
        <translation>an entity group holds a removed item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据段没有长度</source>
        <translation>item extent without a length</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据位于第二个 ftyp 盒之后</source>
        <translation>item data after a second ftyp box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>要删除的项目与其他项目共用字节</source>
        <translation>a removed item shares bytes with another item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据跨越盒的边界</source>
        <translation>item data across box boundaries</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据位于 %1 之内</source>
        <translation>item data inside %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>无法移动某个项目的偏移量</source>
        <translation>an item&apos;s offset cannot be moved</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 盒的各部分相互重叠</source>
        <translation>meta box whose parts overlap</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>图像项目 %1 描述另一个项目</source>
        <translation>picture item %1 describes another item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目类型 %1</source>
        <translation>item type %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 盒版本 %1</source>
        <translation>meta box version %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 中有两个 %1 盒</source>
        <translation>two %1 boxes in meta</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 中有 %1 盒</source>
        <translation>%1 box in meta</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 盒缺少 hdlr、iinf 或 iloc</source>
        <translation>meta box without hdlr, iinf or iloc</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 处理程序 %1 不是 pict</source>
        <translation>meta handler %1 is not pict</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iloc 版本 %1</source>
        <translation>iloc version %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iloc 字段长度 %1</source>
        <translation>iloc field size %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目的数量过多</source>
        <translation>too many items</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据段的数量过多</source>
        <translation>too many item extents</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据由其他项目构成（构造方法 %1）</source>
        <translation>item data built from other items (construction method %1)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iinf 中有 %1 盒</source>
        <translation>%1 box in iinf</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iinf 中的盒多于其计数</source>
        <translation>more boxes in iinf than its count</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>infe 版本 %1</source>
        <translation>infe version %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>受保护的项目</source>
        <translation>protected item</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iref 版本 %1</source>
        <translation>iref version %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>引用的数量过多</source>
        <translation>too many references</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 引用的列表之后还有字节</source>
        <translation>%1 reference with bytes after its list</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iprp 中有两个 ipco 盒</source>
        <translation>two ipco boxes in iprp</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>iprp 中有 %1 盒</source>
        <translation>%1 box in iprp</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>属性的数量过多</source>
        <translation>too many properties</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>属性关联的数量过多</source>
        <translation>too many property associations</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>dinf 中有两个 dref 盒</source>
        <translation>two dref boxes in dinf</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>类型为 %1 的数据引用</source>
        <translation>data reference of type %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>项目数据在另一个文件中</source>
        <translation>item data in another file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>数据引用指向另一个文件</source>
        <translation>data reference to another file</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 中有 64 位大小的盒</source>
        <translation>64-bit box size in meta</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 中的 %1 盒没有大小</source>
        <translation>%1 box without a size in meta</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 盒没有 32 位大小</source>
        <translation>meta box without a 32-bit size</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>meta 盒大于 16 MiB</source>
        <translation>meta box larger than 16 MiB</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>没有 moov 盒</source>
        <translation>no moov box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轨道 %1 的一个数据块不在 mdat 内</source>
        <translation>a chunk of track %1 lies outside mdat</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轨道 %1 的数据块相互重叠</source>
        <translation>chunks of tracks %1 overlap</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轨道 %1 的样本表互相矛盾</source>
        <translation>the sample tables of track %1 disagree</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>分段视频（moof 盒）</source>
        <translation>fragmented movie (moof boxes)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>moov 盒大于 64 MiB</source>
        <translation>moov box larger than 64 MiB</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>不止一个 moov 盒</source>
        <translation>more than one moov box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>压缩的 moov 盒</source>
        <translation>compressed moov box</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>moov 中的 %1 盒没有大小</source>
        <translation>%1 box without a size in moov</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>一个轨道中有两个 %1 盒</source>
        <translation>two %1 boxes in a track</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>轨道 %1 的数据块大小未知（1 字节样本）</source>
        <translation>chunk sizes of track %1 unknown (1-byte samples)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>清理后的视频将无法识别（%1 盒）</source>
        <translation>the cleaned movie would not be recognised (%1 box)</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <location line="-251"/>
        <location line="+278"/>
        <location line="+5"/>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <location line="-283"/>
        <source>文件内容不是 %1 图像或 %2 视频。</source>
        <translation>The file is not a %1 image or %2 video.</translation>
    </message>
    <message>
        <location line="+278"/>
        <source>%1 或 %2</source>
        <translation>%1 or %2</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>%1 和 %2</source>
        <translation>%1 and %2</translation>
    </message>
</context>
</TS>
