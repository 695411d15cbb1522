import { createRouter, createWebHashHistory } from 'vue-router';
import HomePage from './pages/HomePage.vue';
import FilesPage from './pages/FilesPage.vue';
import MirroringPage from './pages/MirroringPage.vue';
import AppManagePage from './pages/AppManagePage.vue';
import RoutePlaceholder from './pages/RoutePlaceholder.vue';

export const NAV_ENTRIES = [
  { path: '/home', label: '设备总览', icon: 'navOverview' },
  { path: '/control', label: '投屏控制', icon: 'navScrcpy' },
  { path: '/files', label: '文件管理', icon: 'navFiles' },
  { path: '/apps', label: '应用管理', icon: 'navApps' },
];

const placeholder = (title, desc) => ({ component: RoutePlaceholder, props: { title, desc } });

export const routes = [
  { path: '/', redirect: '/home' },
  { path: '/home', name: 'home', component: HomePage },
  { path: '/control', name: 'control', component: MirroringPage },
  { path: '/flash', name: 'flash', ...placeholder('刷写工具', '这里将放置固件包选择、校验与刷写流程。') },
  { path: '/root', name: 'root', ...placeholder('Root 专区', '这里将放置 Root 检测、修复与权限工具。') },
  { path: '/files', name: 'files', component: FilesPage },
  { path: '/apps', name: 'apps', component: AppManagePage },
  { path: '/terminal', name: 'terminal', ...placeholder('ADB 终端', '这里将放置命令执行历史与交互终端能力。') },
  { path: '/:pathMatch(.*)*', redirect: '/home' },
];

export function createAppRouter(history = createWebHashHistory()) {
  return createRouter({ history, routes });
}
