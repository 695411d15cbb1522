// Snapshots shaped like the native side's "dashboard-updated" payloads.

// The ready device's details as [label, value], in the order the page shows them;
// the last two are collected but not shown.
export const READY_DETAILS = [
  ['品牌', 'google'],
  ['安卓版本', '14'],
  ['操作系统', 'Android 14(34)'],
  ['CPU 代号', 'zuma'],
  ['CPU 架构', 'arm64-v8a'],
  ['硬件平台', 'shiba'],
  ['主板 ID', 'shiba'],
  ['分辨率', '1080x2400'],
  ['显示密度', '420 dpi'],
  ['解锁状态', 'locked'],
  ['AB 分区', '支持 A/B'],
  ['VNDK 版本', '34'],
  ['开机时长', '2 小时 5 分钟'],
  ['构建日期', 'Mon Jan 8 2024'],
  ['编译版本', '11090436'],
  ['版本信息', 'UQ1A.240105.004'],
  ['内核版本', '5.15.110-android14'],
  ['产品标识', 'shiba'],
  ['安全补丁', '2024-01-05'],
];

export function readySnapshot({ serial = 'PIXEL001', name = 'Pixel_8', devices } = {}) {
  return {
    workspaceName: 'Quorvel ADB Toolbox',
    updatedAt: 'T+1700000000 (实时刷新)',
    bridgeStatus: '已连接 2 台设备',
    daemonVersion: 'Android Debug Bridge version 1.0.41',
    activeProfile: 'USB 调试工作台',
    selectedDevice: {
      name,
      subtitle: '设备在线，已读取实时参数',
      serial,
      connection: 'USB / device',
      state: 'online',
      tags: ['Android 14', 'API 34', '电池 81% / Charging'],
    },
    connectedDevices: devices ?? [
      { serial: 'PIXEL001', name: 'Pixel 8', state: 'device', connection: 'USB / device' },
      { serial: 'XIAOMI02', name: '小米 13', state: 'device', connection: 'USB / device' },
    ],
    highlightMetrics: [
      { label: '内部存储', value: '42% | 68.1 GB 可用 / 118.0 GB', hint: '来源: df -k /data' },
      { label: '运行内存', value: '63% | 4.9 GB / 7.8 GB', hint: '来源: /proc/meminfo' },
      { label: '电池电量', value: '81% / Charging', hint: '电池温度 30.5°C' },
      { label: 'Android 版本', value: '14', hint: 'API 34' },
      { label: '网络地址', value: '192.168.1.23', hint: '来源: ip -4 addr show wlan0' },
    ],
    detailGroups: [
      {
        title: '系统详情',
        description: '由 adb 实时采集',
        entries: READY_DETAILS.map(([label, value]) => ({ label, value })),
      },
    ],
    toolModules: [],
    recentEvents: [],
  };
}

export function placeholderSnapshot() {
  return {
    ...readySnapshot(),
    bridgeStatus: '未检测到已连接设备，请检查 USB 连接和调试授权。',
    selectedDevice: {
      name: '未检测到设备',
      subtitle: '请连接设备并确认已开启 USB 调试',
      serial: '--',
      connection: '--',
      state: 'offline',
      tags: ['等待连接'],
    },
    connectedDevices: [],
    highlightMetrics: ['内部存储', '运行内存', '电池电量'].map((label) => ({ label, value: '--', hint: '等待设备连接' })),
    detailGroups: [],
  };
}
